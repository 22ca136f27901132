#pragma once
// A screenshot read back for checks: RGB rows from the top, as the window writes them.

#include <stb_image.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

namespace vantrel::client::testing {

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    /// False (and an empty picture) when the file is missing or not an image.
    bool Load(const std::filesystem::path& file) {
        int channels = 0;
        unsigned char* data = stbi_load(file.c_str(), &width, &height, &channels, 3);
        if (!data) {
            width = height = 0;
            rgb.clear();
            return false;
        }
        rgb.assign(data, data + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
        stbi_image_free(data);
        return true;
    }
    const unsigned char* At(int x, int y) const {
        return &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
    }
    int Luma(int x, int y) const {
        const unsigned char* c = At(x, y);
        return (c[0] * 30 + c[1] * 59 + c[2] * 11) / 100;
    }
    struct Box {
        float x = 0, y = 0, w = 0, h = 0;  // pixels, from the top left
    };
    /// Text shows as ink against its ground: a wide spread of brightness inside its box (or
    /// any rectangle with x, y, w and h in pixels).
    template <class Rect>
    bool HasInk(const Rect& r) const {
        return HasInk(Box{r.x, r.y, r.w, r.h});
    }
    bool HasInk(Box r) const {
        int lo = 255, hi = 0;
        for (int y = std::max(0, static_cast<int>(r.y)); y < std::min(height, static_cast<int>(r.y + r.h)); ++y)
            for (int x = std::max(0, static_cast<int>(r.x)); x < std::min(width, static_cast<int>(r.x + r.w)); ++x) {
                lo = std::min(lo, Luma(x, y));
                hi = std::max(hi, Luma(x, y));
            }
        return hi - lo > 70;
    }
    /// Pixels whose colour `like` accepts.
    int Count(const std::function<bool(int r, int g, int b)>& like) const {
        int n = 0;
        for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) n += like(rgb[i], rgb[i + 1], rgb[i + 2]);
        return n;
    }
};

}  // namespace vantrel::client::testing
