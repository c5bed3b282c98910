/*
 * Builds a fixed-size, modeless About dialog and scrolls two text labels upward over a picture.
 * The constructor lays out the controls in twips and starts a timer; load() must follow, since it
 * shows the window, draws the title, sets the first scroll position and puts in the long texts.
 * From then on a timeout passes place_ and freshly read measures to ScrollTick and moves the
 * labels to the result. OK and Esc go through close() to closeEvent(), which stops the timer
 * before Qt deletes the window.
 */
#include "dialogs/about_window.h"

#include "dialogs/emboss.h"
#include "dialogs/form_support.h"
#include "dialogs/sysinfo.h"
#include "platform/services.h"
#include "platform/twips.h"
#include "settings/display_settings.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace zembrel::dialogs {

namespace {

constexpr int kClientWidth = 6216;
// scrollMeasures() reads this height back from the window to scale the restart limit, so changing
// it also shifts the point where the scroll starts over.
constexpr int kClientHeight = 3744;
// Left edges inside the scroll area, shared by the constructor and placeScrollLabels() so that a
// tick moves the labels vertically and leaves their columns alone.
constexpr int kLabel3Left = 384;
constexpr int kLabel4Left = 192;

// A label whose background is not painted.
template <typename Label>
Label* transparentLabel(const char* name, QWidget* parent, std::uint32_t color, const QFont& font) {
    // The parent owns the label. The font is set here, before a caller measures the text with
    // growToText().
    auto* label = new Label(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAutoFillBackground(false);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

// The author's addresses can be longer than a link's box: the box then grows
// to the right so that the whole address shows and can be clicked.
void growToText(QLabel* label) {
    // Needs the text, font and placement set beforehand, as it compares the wanted width with the
    // present one. A box 164 pixels wide whose text needs 200 becomes 200; if the text needs 120,
    // it stays at 164.
    const int needed = label->sizeHint().width();
    if (needed > label->width())
        label->resize(needed, label->height());
}

// Line breaks as a label shows them.
QString shownText(QString text) {
    // The parameter is a copy, so the caller's string stays as it was. "a\r\nb\r\n" becomes
    // "a\nb\n"; a lone line feed passes unchanged.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

// Create the window with new: WA_DeleteOnClose makes Qt delete it once a close is accepted.
// CustomizeWindowHint drops the default title bar hints, so the ones listed here decide what it
// shows, and minimise and maximise are not among them.
AboutWindow::AboutWindow()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmAbout"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(QString::fromUtf8("关于") + QString::fromUtf8(settings::ProgramTitle));
    setWindowIcon(QIcon(QStringLiteral(":/dialogs/smile.png")));
    // Must come before the centring at the end, which subtracts half of this size.
    setFixedSize(platform::twipsToPixels(kClientWidth), platform::twipsToPixels(kClientHeight));
    // The face colour is painted (paintEvent) rather than set in the window's
    // palette: the buttons inherit that palette, and the style keeps the
    // pictures of buttons drawn with a palette it has not seen before, so a
    // palette of its own for every opening would leave two button pictures
    // behind each time.
    setCursor(customPointer(QStringLiteral(":/dialogs/cursor_icon.png"), 15, 15));

    still_ = new QLabel(this);
    still_->setObjectName(QStringLiteral("Image1"));
    still_->setPixmap(QPixmap(QStringLiteral(":/dialogs/about_still.png")));
    still_->setScaledContents(true);
    still_->setAccessibleName(QString::fromUtf8(settings::ProgramTitle));
    placeTwips(still_, 120, 0, 1620, 1548);
    // An explicitly hidden child stays hidden when its parent is shown, which is why load() calls
    // show() on the picture itself.
    still_->hide();

    titlePicture_ = new PictureBox(false, formColor(0x80000004), this);
    titlePicture_->setObjectName(QStringLiteral("Picture2"));
    titlePicture_->placeTwips(144, 1680, 1452, 636);

    creditsPicture_ = new PictureBox(true, formColor(0x80000004), this);
    creditsPicture_->setObjectName(QStringLiteral("Picture1"));
    creditsPicture_->placeTwips(1680, 96, 4380, 2124);
    creditsPicture_->setPicture(QImage(QStringLiteral(":/dialogs/about_waterfall.bmp")));
    // As children of this area the labels are clipped at its edges and their tops count from its
    // upper edge, which lets the text slide in and out of view.
    QWidget* scrollArea = creditsPicture_->client();

    scrollTimer_ = new QTimer(scrollArea);
    scrollTimer_->setObjectName(QStringLiteral("Timer1"));
    scrollTimer_->setInterval(kScrollIntervalMs);
    connect(scrollTimer_, &QTimer::timeout, this, &AboutWindow::tick);
    // Timeouts arrive through the event loop, and ShowAbout calls load() straight after
    // construction to set place_. At 20 twips per 75 ms the text climbs about 267 twips a second.
    scrollTimer_->start();

    // load() puts the credits into this label and the announcement into credits_, whatever the
    // member names suggest. Colours are 0x00BBGGRR: 0x0000FF00 is green, 0x000000FF below is red.
    creditsTitle_ = transparentLabel<QLabel>("label3", scrollArea, 0x0000FF00,
                                             formFont("宋体", 12, {.underline = true}));
    creditsTitle_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    creditsTitle_->setWordWrap(true);
    creditsTitle_->setText(QString::fromUtf8(settings::ProgramVersionTitle));
    placeTwips(creditsTitle_, kLabel3Left, 48, 3456, 1464);

    credits_ = transparentLabel<QLabel>("Label4", scrollArea, 0x000000FF, formFont("宋体", 10.8));
    credits_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Out of sight until load() moves it: top -864 plus height 216 puts the bottom edge at -648,
    // above the area.
    placeTwips(credits_, kLabel4Left, -864, 108, 216);

    emailLink_ = transparentLabel<ClickLabel>("Label1", this, 0x00FF0000,
                                              formFont("宋体", 9, {.underline = true}));
    emailLink_->setText(QStringLiteral("E-mail:") + QString::fromUtf8(settings::AuthorEmail));
    emailLink_->setAccessibleName(emailLink_->text());
    emailLink_->setAccessibleDescription(QString::fromUtf8("给作者写信"));
    emailLink_->setCursor(customPointer(QStringLiteral(":/dialogs/cursor_stamp.png"), 16, 16));
    placeTwips(emailLink_, 480, 2640, 2460, 252);
    growToText(emailLink_);
    connect(emailLink_, &ClickLabel::clicked, this, &AboutWindow::writeEmail);

    homepageLink_ = transparentLabel<ClickLabel>("Label2", this, 0x00C000C0,
                                                 formFont("宋体", 10.8, {.italic = true}));
    homepageLink_->setText(QString::fromUtf8("主页：") +
                           QString::fromUtf8(settings::AuthorHomepage));
    homepageLink_->setAccessibleName(homepageLink_->text());
    homepageLink_->setAccessibleDescription(QString::fromUtf8("访问作者主页"));
    homepageLink_->setCursor(customPointer(QStringLiteral(":/dialogs/cursor_finger.png"), 11, 1));
    placeTwips(homepageLink_, 432, 2928, 2460, 252);
    growToText(homepageLink_);
    connect(homepageLink_, &ClickLabel::clicked, this, &AboutWindow::openHomepage);

    rightsNotice_ = transparentLabel<QLabel>("lblDisclaimer", this, 0x000000C0,
                                             formFont("宋体", 9, {.italic = true}));
    rightsNotice_->setText(DisclaimerText());
    placeTwips(rightsNotice_, 432, 3264, 2580, 372);

    okButton_ = new QPushButton(QString::fromUtf8("确    定"), this);
    okButton_->setObjectName(QStringLiteral("cmdOK"));
    okButton_->setFont(formFont("宋体", 10.8));
    // Enter presses OK unless the other button has the focus; a push button in a dialog is
    // auto-default and then takes Enter itself.
    okButton_->setDefault(true);
    okButton_->setCursor(customPointer(QStringLiteral(":/dialogs/cursor_smile.png"), 16, 16));
    placeTwips(okButton_, 4080, 2640, 1500, 345);
    connect(okButton_, &QPushButton::clicked, this, &AboutWindow::ok);

    systemInformationButton_ = new QPushButton(QString::fromUtf8("系统信息(&S)"), this);
    systemInformationButton_->setObjectName(QStringLiteral("cmdSysInfo"));
    systemInformationButton_->setFont(formFont("宋体", 10.8));
    systemInformationButton_->setCursor(
        customPointer(QStringLiteral(":/dialogs/cursor_computer.png"), 16, 16));
    placeTwips(systemInformationButton_, 4080, 3168, 1485, 345);
    connect(systemInformationButton_, &QPushButton::clicked, this,
            &AboutWindow::startSystemInformation);

    // Start-up position: centred on the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// The start position is worked out before the long texts go in. creditsTitle_ keeps its box of
// 1464 twips whatever its text, while credits_ grows at the end; tick() picks up the new height by
// measuring again.
void AboutWindow::load() {
    show();

    // Draws into the picture box's stored image, so the title survives repaints. PrintEmbossedText
    // uses the painter's current font, so setFont() has to precede it.
    QPainter surface(&titlePicture_->surface());
    surface.setRenderHint(QPainter::TextAntialiasing);
    surface.setFont(formFont("隶书", 13));
    PrintEmbossedText(surface, QString::fromUtf8(settings::ProgramTitle), QStringLiteral("D"), 70,
                      10, 4);
    surface.setFont(formFont("宋体", 8));
    PrintEmbossedText(surface, QString(), QStringLiteral("F"), 10, 320, 3);
    surface.end();
    titlePicture_->client()->update();
    titlePicture_->setAccessibleName(QString::fromUtf8(settings::ProgramTitle));

    still_->show();

    place_ = ScrollStart(scrollMeasures());
    placeScrollLabels();

    creditsTitle_->setText(shownText(CreditsText()));
    credits_->setText(shownText(AnnouncementText()));
    // No layout manages this label, so new text alone does not resize it. Without this call the
    // announcement would be cut to its 108 by 216 twips box, and the scroll would work with that
    // height.
    credits_->adjustSize();
}

// The restart limit is the picture box's outer bottom edge in the window's own scale: 96 + 2124 =
// 2220 twips of 3744, times 1.452486, is about 0.86 before pixel rounding. scaleHeight is the
// inner height, without the border.
ScrollMeasures AboutWindow::scrollMeasures() const {
    ScrollMeasures measures;
    measures.scaleHeight = creditsPicture_->scaleHeight();
    measures.label3Height = heightTwips(creditsTitle_);
    measures.label4Height = heightTwips(credits_);
    measures.restartLimit = AboutUserScaleY(
        topTwips(creditsPicture_) + heightTwips(creditsPicture_), heightTwips(this));
    return measures;
}

// place_ holds the position in twips and is not read back from the labels, so pixel rounding does
// not add up: at 96 dpi a step of 20 twips is 1.33 pixels.
void AboutWindow::placeScrollLabels() {
    moveTwips(creditsTitle_, kLabel3Left, place_.label3Top);
    moveTwips(credits_, kLabel4Left, place_.label4Top);
}

void AboutWindow::tick() {
    place_ = ScrollTick(place_, scrollMeasures());
    placeScrollLabels();
}

void AboutWindow::ok() {
    close();
}

// Replaces QDialog's own reject() so that Esc passes through closeEvent() too. done() is not
// called on this path, so the dialog's finished and rejected signals are not emitted.
void AboutWindow::reject() {
    ok();
}

// Does not call QDialog::closeEvent(), which would call reject() on a visible dialog and so lead
// back into close().
void AboutWindow::closeEvent(QCloseEvent* event) {
    // Unloading: the timer stops with the window, which is discarded.
    scrollTimer_->stop();
    event->accept();
}

void AboutWindow::startSystemInformation() {
    StartSysInfo();
}

void AboutWindow::writeEmail() {
    OpenMailAddress();
}

void AboutWindow::openHomepage() {
    OpenHomepageAddress();
}

void AboutWindow::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    using platform::twipsToPixels;
    QPainter painter(this);
    // The back colour, system colour 19.
    painter.fillRect(rect(), formColor(0x80000013));
    // Lies between the bottom of titlePicture_ (1680 + 636 = 2316) and the top of the controls at
    // 2640, so the line crosses neither.
    const int y = twipsToPixels(2400);
    // Line1(0): white, two pixels; Line1(1): grey, one pixel, on its upper half.
    painter.fillRect(QRect(QPoint(twipsToPixels(120), y), QPoint(twipsToPixels(6120), y + 1)),
                     formColor(0x00FFFFFF));
    // Drawn after the white so that it covers the upper of its two rows. A QRect made from two
    // points includes both corners: y to y + 1 is two rows, y to y is one.
    painter.fillRect(QRect(QPoint(twipsToPixels(120), y), QPoint(twipsToPixels(6132), y)),
                     formColor(0x00808080));
}

} // namespace zembrel::dialogs
