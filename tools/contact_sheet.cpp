// Rasterises SVG (or PNG) files through SDL2_image, the same way the game does, into
// one PNG grid for eyeballing the art.
//
//   ft_contact_sheet [--grey] OUT.png CELL COLUMNS FILE...
//
// --grey turns the sheet into luminance only, to check that art is told apart by
// shape and pattern as well as by colour (colour-blind players).
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const bool grey = argc > 1 && std::string(argv[1]) == "--grey";
    if (grey) {
        --argc;
        ++argv;
    }
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s [--grey] OUT.png CELL COLUMNS FILE...\n", argv[0]);
        return 2;
    }
    int cell = std::atoi(argv[2]), cols = std::atoi(argv[3]);
    int count = argc - 4, rows = (count + cols - 1) / cols;
    SDL_Surface* sheet = SDL_CreateRGBSurfaceWithFormat(0, cols * cell, rows * cell, 32, SDL_PIXELFORMAT_RGBA32);
    if (!sheet) return 1;
    for (int i = 0; i < count; ++i) {
        SDL_Rect r{(i % cols) * cell, (i / cols) * cell, cell, cell};
        // A checker behind each cell shows transparency.
        bool dark = ((i % cols) + (i / cols)) % 2;
        SDL_FillRect(sheet, &r, dark ? SDL_MapRGB(sheet->format, 200, 200, 210) : SDL_MapRGB(sheet->format, 235, 235, 240));
        std::string file = argv[4 + i];
        SDL_RWops* rw = SDL_RWFromFile(file.c_str(), "rb");
        SDL_Surface* img = nullptr;
        if (rw && file.size() > 4 && file.substr(file.size() - 4) == ".svg") img = IMG_LoadSizedSVG_RW(rw, 0, 0);
        else if (rw) img = IMG_Load_RW(rw, 0);
        if (rw) SDL_RWclose(rw);
        if (!img) {
            std::fprintf(stderr, "cannot load %s: %s\n", file.c_str(), IMG_GetError());
            continue;
        }
        // Fit the image's aspect into the cell.
        float s = std::min(float(cell - 8) / img->w, float(cell - 8) / img->h);
        rw = SDL_RWFromFile(file.c_str(), "rb");
        SDL_Surface* sized = file.substr(file.size() - 4) == ".svg"
                                 ? IMG_LoadSizedSVG_RW(rw, int(img->w * s), int(img->h * s))
                                 : nullptr;
        SDL_RWclose(rw);
        SDL_Surface* src = sized ? sized : img;
        SDL_Rect dst{r.x + (cell - int(img->w * s)) / 2, r.y + (cell - int(img->h * s)) / 2, int(img->w * s),
                     int(img->h * s)};
        SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_BLEND);
        SDL_BlitScaled(src, nullptr, sheet, &dst);
        if (sized) SDL_FreeSurface(sized);
        SDL_FreeSurface(img);
        std::printf("%d %s\n", i, file.c_str());
    }
    if (grey) {
        SDL_LockSurface(sheet);
        for (int y = 0; y < sheet->h; ++y) {
            auto* row = static_cast<Uint8*>(sheet->pixels) + y * sheet->pitch;
            for (int x = 0; x < sheet->w; ++x) {
                Uint8* p = row + x * 4;  // RGBA32: bytes in R, G, B, A order
                const auto l = Uint8(std::lround(0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]));
                p[0] = p[1] = p[2] = l;
            }
        }
        SDL_UnlockSurface(sheet);
    }
    int rc = IMG_SavePNG(sheet, argv[1]);
    SDL_FreeSurface(sheet);
    return rc == 0 ? 0 : 1;
}
