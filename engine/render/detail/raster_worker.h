#pragma once
// One background thread that rasterises SVG text, so a frame that first draws a
// picture larger than its raster never waits the 10-30 ms that takes.
//
//   auto job = RasterWorker::Get().Submit(svgText, 512, 256);
//   ... later frames: if (job->done()) take job->TakeSurface();
#include <SDL2/SDL.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace engine::detail {

class RasterJob {
public:
    RasterJob(std::shared_ptr<const std::string> svg, int width, int height)
        : _svg(std::move(svg)), _width(width), _height(height) {}
    ~RasterJob();
    RasterJob(const RasterJob&) = delete;
    RasterJob& operator=(const RasterJob&) = delete;

    int width() const { return _width; }
    int height() const { return _height; }
    bool done() const { return _done.load(std::memory_order_acquire); }
    /// Once done: the raster (RGBA32, the caller's to free), null when it failed.
    SDL_Surface* TakeSurface();
    /// Once done and failed: SDL_image's reason.
    const std::string& error() const { return _error; }

private:
    friend class RasterWorker;
    void Run();
    std::shared_ptr<const std::string> _svg;
    int _width, _height;
    SDL_Surface* _surface = nullptr;
    std::string _error;
    std::atomic<bool> _done{false};
};

/// Rasterises svg into a width x height box (the art keeps its aspect inside).
/// Safe on any thread. Null on failure (SDL_GetError says why).
SDL_Surface* RasteriseSvgText(const std::string& svg, int width, int height);

class RasterWorker {
public:
    static RasterWorker& Get();
    ~RasterWorker();

    /// Queued behind earlier jobs. A job nobody holds any more when its turn comes is
    /// skipped (its picture was dropped, or a larger raster was asked for instead).
    std::shared_ptr<RasterJob> Submit(std::shared_ptr<const std::string> svg, int width, int height);
    /// Blocks until every job submitted so far is done or skipped.
    void WaitIdle();

private:
    RasterWorker() = default;
    void Loop();
    std::mutex _mutex;
    std::condition_variable _wake, _idle;
    std::deque<std::shared_ptr<RasterJob>> _queue;
    bool _busy = false;
    bool _quit = false;
    std::thread _thread;  // started with the first job
};

}  // namespace engine::detail
