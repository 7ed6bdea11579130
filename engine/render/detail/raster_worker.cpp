/*
 * Rasterises SVG text to RGBA32 surfaces on one background thread and hands each result back
 * through a shared job. Submit queues a job and starts the thread on first use; Loop takes jobs in
 * order and runs each outside the lock, so submitting never waits for a rasterisation. The mutex
 * guards the queue and the busy and quit flags, while a job's result is published by its own
 * atomic flag.
 */
#include "engine/render/detail/raster_worker.h"

#include <SDL2/SDL_image.h>

#include <algorithm>
#include <utility>

namespace engine::detail {

SDL_Surface* RasteriseSvgText(const std::string& svg, int width, int height) {
    // The stream only borrows svg's bytes, so svg must outlive this call; the stream is closed
    // here once the image is loaded.
    SDL_RWops* rw = SDL_RWFromConstMem(svg.data(), static_cast<int>(svg.size()));
    if (!rw) return nullptr;
    SDL_Surface* s = IMG_LoadSizedSVG_RW(rw, std::max(1, width), std::max(1, height));
    SDL_RWclose(rw);
    return s;
}

RasterJob::~RasterJob() {
    if (_surface) SDL_FreeSurface(_surface);
}

SDL_Surface* RasterJob::TakeSurface() {
    if (!done()) return nullptr;
    // Ownership leaves the job here, so a second call returns null and the destructor has nothing
    // left to free.
    return std::exchange(_surface, nullptr);
}

void RasterJob::Run() {
    SDL_Surface* s = RasteriseSvgText(*_svg, _width, _height);
    // Converted here too, so taking it on the main thread costs nothing.
    if (s && s->format->format != SDL_PIXELFORMAT_RGBA32) {
        SDL_Surface* converted = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(s);
        s = converted;
    }
    if (!s || s->w <= 0 || s->h <= 0) {
        _error = SDL_GetError();
        if (s) SDL_FreeSurface(s);
        s = nullptr;
    }
    _surface = s;
    // Stored last, with release order: a thread that sees done() true through its acquire load
    // also sees the surface and error written above.
    _done.store(true, std::memory_order_release);
}

RasterWorker& RasterWorker::Get() {
    static RasterWorker worker;
    return worker;
}

RasterWorker::~RasterWorker() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _quit = true;
        // Jobs still queued are dropped and never become done; one already running finishes before
        // the join returns.
        _queue.clear();
    }
    _wake.notify_all();
    if (_thread.joinable()) _thread.join();
}

std::shared_ptr<RasterJob> RasterWorker::Submit(std::shared_ptr<const std::string> svg, int width, int height) {
    auto job = std::make_shared<RasterJob>(std::move(svg), width, height);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _queue.push_back(job);
        // Started under the lock, so two callers submitting at once cannot both create the thread.
        if (!_thread.joinable()) _thread = std::thread([this] { Loop(); });
    }
    _wake.notify_one();
    return job;
}

void RasterWorker::WaitIdle() {
    std::unique_lock<std::mutex> lock(_mutex);
    // An empty queue is not enough, because a running job has already left it.
    _idle.wait(lock, [this] { return _queue.empty() && !_busy; });
}

void RasterWorker::Loop() {
    // The frame's own threads come first: this work only has to be ready soon.
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_LOW);
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return _quit || !_queue.empty(); });
        if (_quit) break;
        std::shared_ptr<RasterJob> job = std::move(_queue.front());
        _queue.pop_front();
        // Only the queue held it: nobody will look at the result.
        if (job.use_count() == 1) {
            job->_done.store(true, std::memory_order_release);
        } else {
            _busy = true;
            lock.unlock();
            job->Run();
            // Let go before the lock is retaken, so a surface nobody wants is freed outside the
            // lock and before WaitIdle can return.
            job.reset();
            lock.lock();
            _busy = false;
        }
        if (_queue.empty()) _idle.notify_all();
    }
    _busy = false;
    _idle.notify_all();
}

}  // namespace engine::detail
