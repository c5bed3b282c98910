#pragma once

#include <QString>

// The About window's texts and the arithmetic of its credits scroll, apart
// from the window so that they can be checked on their own.
namespace zembrel::dialogs {

// The credits (label3): five lines, each ending in CR LF.
QString CreditsText();
// The announcement (Label4): eighteen lines, each ending in CR LF.
QString AnnouncementText();
// The one-line rights notice.
QString DisclaimerText();

// The addresses the two links hand to the desktop.
QString MailAddress();     // "MailTo:" + author's e-mail
QString HomepageAddress(); // "Http:\\" + author's homepage

// Hand the address to the desktop; when the machine has no e-mail program or
// browser for it, a message says so and shows the address to copy.
void OpenMailAddress();
void OpenHomepageAddress();

// The window's own scale: its client area measures this many units high.
inline constexpr double kAboutScaleHeight = 1.452486;

// A vertical measure in twips as the window's scale reads it, for a client
// area `clientHeight` twips high.
double AboutUserScaleY(double twips, double clientHeight);

// Where the two scroll labels stand, tops in twips of the scroll area.
struct ScrollPlace {
    int label3Top = 0;
    int label4Top = 0;
    friend bool operator==(const ScrollPlace&, const ScrollPlace&) = default;
};

// Measures the scroll depends on, in twips (`restartLimit` in the window's
// scale: the bottom of the scroll area there).
struct ScrollMeasures {
    int scaleHeight = 0;  // inner height of the scroll area
    int label3Height = 0; // credits
    int label4Height = 0; // announcement
    double restartLimit = 0;
};

inline constexpr int kScrollStep = 20;       // twips a tick
inline constexpr int kScrollIntervalMs = 75; // a tick
inline constexpr int kAnnouncementGap = 30;  // twips between credits and announcement

// Both labels just below the visible part of the scroll area.
ScrollPlace ScrollStart(const ScrollMeasures& measures);

// One tick: both labels move up a step; once the announcement's bottom edge
// is below the restart limit, both return to the start.
ScrollPlace ScrollTick(const ScrollPlace& place, const ScrollMeasures& measures);

// Ticks from one start to the next.
int ScrollCycleTicks(const ScrollMeasures& measures);

} // namespace zembrel::dialogs
