#pragma once

namespace zembrel::platform {

// Window measures are kept in twips (1/1440 inch) and applied in device-
// independent pixels: 15 twips a pixel.
inline constexpr int kTwipsPerPixel = 15;

// Twips to pixels, rounded half away from zero as the toolkit rounds.
constexpr int twipsToPixels(double twips) {
    const double pixels = twips / kTwipsPerPixel;
    return static_cast<int>(pixels < 0 ? pixels - 0.5 : pixels + 0.5);
}

constexpr int pixelsToTwips(int pixels) {
    return pixels * kTwipsPerPixel;
}

} // namespace zembrel::platform
