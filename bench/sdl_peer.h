// SDL2's own line, the peer of the line benchmarks: SDL_RenderDrawLine on a software
// renderer over an 8-bit surface with our palette, its commands run by SDL_RenderFlush. What
// a user who wanted lines on an indexed surface without this project would call.
#pragma once

#include <SDL.h>

#include "bench/bench_lines.h"
#include "platform/graph/core/surface.h"

class SdlPeer {
  public:
    SdlPeer(int width, int height)
        : surface_(SDL_CreateRGBSurfaceWithFormat(0, width, height, 8, SDL_PIXELFORMAT_INDEX8)) {
        if (surface_ == nullptr) return;
        SDL_Color colors[256];
        for (int i = 0; i < 256; i++) {
            const std::uint32_t rgb = DefaultPalette()[i];
            colors[i] = {static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8),
                         static_cast<Uint8>(rgb), 255};
        }
        SDL_SetPaletteColors(surface_->format->palette, colors, 0, 256);
        renderer_ = SDL_CreateSoftwareRenderer(surface_);
    }
    ~SdlPeer() {
        if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
        if (surface_ != nullptr) SDL_FreeSurface(surface_);
    }
    SdlPeer(const SdlPeer&) = delete;
    SdlPeer& operator=(const SdlPeer&) = delete;

    bool Ready() const { return renderer_ != nullptr; }
    const SDL_Surface& Pixels() const { return *surface_; }

    // The colour of palette index `color`; SDL maps it to the first index of that colour.
    void SetColor(std::uint8_t color) {
        const std::uint32_t rgb = DefaultPalette()[color];
        SDL_SetRenderDrawColor(renderer_, static_cast<Uint8>(rgb >> 16),
                               static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb), 255);
    }
    void Draw(const Segment& line) {
        SDL_RenderDrawLine(renderer_, line.x1, line.y1, line.x2, line.y2);
    }
    void Flush() { SDL_RenderFlush(renderer_); }
    void Clear() { SDL_FillRect(surface_, nullptr, 0); }

  private:
    SDL_Surface* surface_;
    SDL_Renderer* renderer_ = nullptr;
};
