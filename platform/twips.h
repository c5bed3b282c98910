#pragma once

#include <QRect>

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

// A rectangle measured in twips, in pixels: each of its four measures rounded
// on its own, as the toolkit places a control.
constexpr QRect twipsRect(double left, double top, double width, double height) {
    return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height)};
}

// The same for a rectangle that names its measures left, top, width, height.
template <typename Rect> constexpr QRect twipsRect(const Rect& r) {
    return twipsRect(r.left, r.top, r.width, r.height);
}

} // namespace zembrel::platform
