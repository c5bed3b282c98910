/*
 * Shows the About dialog and keeps its two scrolling labels moving. Construction creates the
 * controls and starts Timer1, but the dialog is complete only after Form_Load(), which shows it,
 * paints the title into Picture2, sets place_ and fills in the scrolling texts. Each Timer1
 * timeout then turns place_ and the current measures into the next place_ and moves label3 and
 * Label4 there. Clicks go to functions outside the class, apart from OK, which closes the window
 * as Esc does.
 */
#include "dialogs/frm_about.h"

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
// Read back through heightTwips(this) when the restart limit is computed, so the scroll depends on
// it as well as the layout.
constexpr int kClientHeight = 3744;
// Used both for the first placement and by placeScrollLabels(), which has to pass a left edge with
// each move; a differing value would make the label jump sideways.
constexpr int kLabel3Left = 384;
constexpr int kLabel4Left = 192;

// A label whose background is not painted.
template <typename Label>
Label* transparentLabel(const char* name, QWidget* parent, std::uint32_t color, const QFont& font) {
    // Label is QLabel or ClickLabel here; the type has to offer a constructor taking just the
    // parent, which then owns the object.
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
    // sizeHint() depends on font and text, so both must be set first, and a later placeTwips()
    // would undo the growth. The width can only increase; the height stays as placed.
    const int needed = label->sizeHint().width();
    if (needed > label->width())
        label->resize(needed, label->height());
}

// Line breaks as a label shows them.
QString shownText(QString text) {
    // The scroll texts end their lines in CR LF while a label breaks at the line feed alone, so
    // the pair is reduced to one character and the number of lines stays the same.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

// Qt deletes the object after an accepted close, so it has to live on the heap and a pointer kept
// elsewhere must expect it to vanish. The controls have the window or Picture1's client area as
// parent and are deleted along with it.
frmAbout::frmAbout()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmAbout"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(QString::fromUtf8("关于") + QString::fromUtf8(settings::ProgramTitle));
    setWindowIcon(QIcon(QStringLiteral(":/dialogs/smile.png")));
    // Fixes the size early, because the last step centres the window from rect().
    setFixedSize(platform::twipsToPixels(kClientWidth), platform::twipsToPixels(kClientHeight));
    // The face colour is painted (paintEvent) rather than set in the window's
    // palette: the buttons inherit that palette, and the style keeps the
    // pictures of buttons drawn with a palette it has not seen before, so a
    // palette of its own for every opening would leave two button pictures
    // behind each time.
    setCursor(customPointer(QStringLiteral(":/dialogs/cursor_icon.png"), 15, 15));

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(QPixmap(QStringLiteral(":/dialogs/about_still.png")));
    Image1->setScaledContents(true);
    Image1->setAccessibleName(QString::fromUtf8(settings::ProgramTitle));
    placeTwips(Image1, 120, 0, 1620, 1548);
    // Showing the window does not bring back a child hidden by an explicit hide(); Form_Load()
    // shows the picture later.
    Image1->hide();

    Picture2 = new PictureBox(false, formColor(0x80000004), this);
    Picture2->setObjectName(QStringLiteral("Picture2"));
    Picture2->placeTwips(144, 1680, 1452, 636);

    Picture1 = new PictureBox(true, formColor(0x80000004), this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->placeTwips(1680, 96, 4380, 2124);
    Picture1->setPicture(QImage(QStringLiteral(":/dialogs/about_waterfall.bmp")));
    // Parent of both scroll labels: it cuts them off at its border, and their positions are
    // relative to it rather than to the window.
    QWidget* scrollArea = Picture1->client();

    Timer1 = new QTimer(scrollArea);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kScrollIntervalMs);
    connect(Timer1, &QTimer::timeout, this, &frmAbout::Timer1_Timer);
    // The timer runs from here on, but a tick needs the event loop. Call Form_Load() before
    // control returns there, or the first tick would start from a place_ of zeros.
    Timer1->start();

    label3 = transparentLabel<QLabel>("label3", scrollArea, 0x0000FF00,
                                      formFont("宋体", 12, {.underline = true}));
    label3->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label3->setWordWrap(true);
    // Stays until Form_Load() replaces it with the credits. The box set below keeps its 1464 twips
    // of height through that change.
    label3->setText(QString::fromUtf8(settings::ProgramVersionTitle));
    placeTwips(label3, kLabel3Left, 48, 3456, 1464);

    Label4 = transparentLabel<QLabel>("Label4", scrollArea, 0x000000FF, formFont("宋体", 10.8));
    Label4->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Starts above the visible area, with its bottom edge at -864 + 216 = -648, and gets its full
    // size from adjustSize() in Form_Load().
    placeTwips(Label4, kLabel4Left, -864, 108, 216);

    Label1 = transparentLabel<ClickLabel>("Label1", this, 0x00FF0000,
                                          formFont("宋体", 9, {.underline = true}));
    Label1->setText(QStringLiteral("E-mail:") + QString::fromUtf8(settings::AuthorEmail));
    Label1->setAccessibleName(Label1->text());
    Label1->setAccessibleDescription(QString::fromUtf8("给作者写信"));
    Label1->setCursor(customPointer(QStringLiteral(":/dialogs/cursor_stamp.png"), 16, 16));
    placeTwips(Label1, 480, 2640, 2460, 252);
    // Follows placeTwips() because it widens the box placed there. The link reacts over the whole
    // label, so the added width can be clicked too.
    growToText(Label1);
    connect(Label1, &ClickLabel::clicked, this, &frmAbout::Label1_Click);

    Label2 = transparentLabel<ClickLabel>("Label2", this, 0x00C000C0,
                                          formFont("宋体", 10.8, {.italic = true}));
    Label2->setText(QString::fromUtf8("主页：") + QString::fromUtf8(settings::AuthorHomepage));
    Label2->setAccessibleName(Label2->text());
    Label2->setAccessibleDescription(QString::fromUtf8("访问作者主页"));
    Label2->setCursor(customPointer(QStringLiteral(":/dialogs/cursor_finger.png"), 11, 1));
    placeTwips(Label2, 432, 2928, 2460, 252);
    growToText(Label2);
    connect(Label2, &ClickLabel::clicked, this, &frmAbout::Label2_Click);

    lblDisclaimer = transparentLabel<QLabel>("lblDisclaimer", this, 0x000000C0,
                                             formFont("宋体", 9, {.italic = true}));
    lblDisclaimer->setText(DisclaimerText());
    placeTwips(lblDisclaimer, 432, 3264, 2580, 372);

    cmdOK = new QPushButton(QString::fromUtf8("确    定"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setFont(formFont("宋体", 10.8));
    cmdOK->setDefault(true);
    cmdOK->setCursor(customPointer(QStringLiteral(":/dialogs/cursor_smile.png"), 16, 16));
    placeTwips(cmdOK, 4080, 2640, 1500, 345);
    connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);

    // The ampersand makes S the button's shortcut key and is not drawn.
    cmdSysInfo = new QPushButton(QString::fromUtf8("系统信息(&S)"), this);
    cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    cmdSysInfo->setFont(formFont("宋体", 10.8));
    cmdSysInfo->setCursor(customPointer(QStringLiteral(":/dialogs/cursor_computer.png"), 16, 16));
    placeTwips(cmdSysInfo, 4080, 3168, 1485, 345);
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::cmdSysInfo_Click);

    // Start-up position: centred on the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Order matters in two places: place_ is set before placeScrollLabels() reads it, and Label4 gets
// its text before adjustSize() measures it. The start position comes from the heights as they are
// before the texts change.
void frmAbout::Form_Load() {
    show();

    QPainter surface(&Picture2->surface());
    surface.setRenderHint(QPainter::TextAntialiasing);
    surface.setFont(formFont("隶书", 13));
    // Style "D" sets the coloured copy up and left of the white one, which stands at (70, 10)
    // twips. Colour 4 is the palette's red at 128.
    PrintEmbossedText(surface, QString::fromUtf8(settings::ProgramTitle), QStringLiteral("D"), 70,
                      10, 4);
    surface.setFont(formFont("宋体", 8));
    PrintEmbossedText(surface, QString(), QStringLiteral("F"), 10, 320, 3);
    // Finishes the drawing on the image before the client area is told to repaint from it.
    surface.end();
    Picture2->client()->update();
    Picture2->setAccessibleName(QString::fromUtf8(settings::ProgramTitle));

    Image1->show();

    place_ = ScrollStart(scrollMeasures());
    placeScrollLabels();

    label3->setText(shownText(CreditsText()));
    Label4->setText(shownText(AnnouncementText()));
    // Label4 is in no layout and would otherwise keep its 108 by 216 twips box, showing a corner
    // of the announcement.
    Label4->adjustSize();
}

// Reads the widgets anew on each call, so a tick after Form_Load() sees Label4's grown height. For
// the restart limit, Picture1's bottom edge at 96 + 2124 = 2220 twips becomes about 0.86 units, as
// the 3744 twips of the window count as 1.452486.
ScrollMeasures frmAbout::scrollMeasures() const {
    ScrollMeasures measures;
    measures.scaleHeight = Picture1->scaleHeight();
    measures.label3Height = heightTwips(label3);
    measures.label4Height = heightTwips(Label4);
    measures.restartLimit =
        AboutUserScaleY(topTwips(Picture1) + heightTwips(Picture1), heightTwips(this));
    return measures;
}

// Moves the labels without resizing them. Whoever changes place_ has to call this afterwards, as
// Form_Load() and Timer1_Timer() do.
void frmAbout::placeScrollLabels() {
    moveTwips(label3, kLabel3Left, place_.label3Top);
    moveTwips(Label4, kLabel4Left, place_.label4Top);
}

// Advances from the stored place_ and not from the labels' pixel positions, which would lose a
// fraction at each step. The return to the start is decided inside ScrollTick, so no counter is
// kept here.
void frmAbout::Timer1_Timer() {
    place_ = ScrollTick(place_, scrollMeasures());
    placeScrollLabels();
}

void frmAbout::cmdOK_Click() {
    close();
}

// Sends Esc through close(), and with it through closeEvent(), where the timer is stopped.
void frmAbout::reject() {
    cmdOK_Click();
}

// Accepts the event itself instead of passing it to QDialog, whose handler would call reject() and
// so come back to close().
void frmAbout::closeEvent(QCloseEvent* event) {
    // Unloading: the timer stops with the window, which is discarded.
    Timer1->stop();
    event->accept();
}

void frmAbout::cmdSysInfo_Click() {
    StartSysInfo();
}

void frmAbout::Label1_Click() {
    OpenMailAddress();
}

void frmAbout::Label2_Click() {
    OpenHomepageAddress();
}

// Runs before the child controls paint, so they appear on top of the fill. The order inside counts
// as well: background, white line, then grey.
void frmAbout::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    using platform::twipsToPixels;
    QPainter painter(this);
    // The back colour, system colour 19.
    painter.fillRect(rect(), formColor(0x80000013));
    // Leaves a gap on both sides: Picture2 ends at 1680 + 636 = 2316 twips and Label1 and cmdOK
    // begin at 2640.
    const int y = twipsToPixels(2400);
    // Line1(0): white, two pixels; Line1(1): grey, one pixel, on its upper half.
    painter.fillRect(QRect(QPoint(twipsToPixels(120), y), QPoint(twipsToPixels(6120), y + 1)),
                     formColor(0x00FFFFFF));
    // Covers the upper row of the white line, leaving one white row beneath. Its right end is 12
    // twips further out, less than a pixel at 96 dpi.
    painter.fillRect(QRect(QPoint(twipsToPixels(120), y), QPoint(twipsToPixels(6132), y)),
                     formColor(0x00808080));
}

} // namespace zembrel::dialogs
