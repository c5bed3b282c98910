#include "dialogs/help_window.h"

#include "accessibility/accessible_objects.h"
#include "dialogs/accessible_role.h"
#include "dialogs/form_support.h"
#include "dialogs/help_logic.h"
#include "platform/services.h"
#include "platform/twips.h"
#include "settings/display_settings.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

#include <algorithm>
#include <utility>

namespace zembrel::dialogs {

using platform::twipsToPixels;

namespace {

constexpr int kClientWidth = 6528;
constexpr int kClientHeight = 4776;
// Where the list of topics starts on the panel, above the first topic.
constexpr int kTopicsTop = 700;

QLabel* headingLabel(const char* name, const char* caption, std::uint32_t color, QWidget* parent,
                     int left, int top) {
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(formFont("楷体_GB2312", 12, {.bold = true}));
    setTextColor(label, color);
    label->move(twipsToPixels(left), twipsToPixels(top));
    label->adjustSize();
    return label;
}

// The colour and width of the ring round the topic with the focus: black,
// which stands out from the panel's light yellow and the topics' red.
const QColor kFocusColour(0x00, 0x00, 0x00);
constexpr int kFocusWidth = 2;
// The ring's gap from the topic's caption.
constexpr int kFocusGap = 1;

constexpr char kTopicProperty[] = "zembrelHelpTopic";
constexpr char kShownProperty[] = "zembrelHelpTopicShown";

// A topic as screen readers see it: an item of the list of topics, selected
// while its text is shown.
class TopicAccessible final : public QAccessibleWidget {
public:
    explicit TopicAccessible(QWidget* topic) : QAccessibleWidget(topic, QAccessible::ListItem) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = widget()->property(kShownProperty).toBool();
        return s;
    }
};

QAccessibleInterface* topicObject(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || className != QLatin1String(object->metaObject()->className()) ||
        !widget->property(kTopicProperty).isValid())
        return nullptr;
    return new TopicAccessible(widget);
}

// The list of topics: the topic labels, and the ring round the one with the
// focus, drawn beside it on the panel.
class TopicList final : public QWidget {
public:
    explicit TopicList(QWidget* panel) : QWidget(panel) {
        static const bool installed = [] {
            QAccessible::installFactory(topicObject);
            return true;
        }();
        (void)installed;
        setObjectName(QStringLiteral("lstTopics"));
        SetAccessibleRole(this, QAccessible::List);
        setAccessibleName(QString::fromUtf8("帮助主题"));
    }

    // Repaints the ring as the focus comes and goes.
    void follow(QWidget* topic) { topic->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            update();
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        const QWidget* focused = QApplication::focusWidget();
        if (!focused || focused->parentWidget() != this)
            return;
        QPainter painter(this);
        const int out = kFocusGap + kFocusWidth;
        const QRect r = focused->geometry().adjusted(-out, -out, out, out);
        const int w = kFocusWidth;
        painter.fillRect(QRect(r.left(), r.top(), r.width(), w), kFocusColour);
        painter.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), kFocusColour);
        painter.fillRect(QRect(r.left(), r.top(), w, r.height()), kFocusColour);
        painter.fillRect(QRect(r.right() - w + 1, r.top(), w, r.height()), kFocusColour);
    }
};

// Start-up position: centred on the window it was opened from, or on the
// screen when no window of the program is active.
void centreOnOpener(QWidget& window) {
    const QWidget* owner = QApplication::activeWindow();
    const QRect around = owner ? owner->frameGeometry()
                               : (QGuiApplication::primaryScreen()
                                      ? QGuiApplication::primaryScreen()->availableGeometry()
                                      : QRect());
    if (around.isValid())
        window.move(around.center() - window.rect().center());
}

} // namespace

void TileBackground(QWidget& targetForm, QPainter& painter, const QLabel& tilePicture) {
    const QPixmap tile = tilePicture.pixmap();
    const int width = widthTwips(&tilePicture);
    const int height = heightTwips(&tilePicture);
    const TileCounts counts =
        TileBackgroundCounts(widthTwips(&targetForm), heightTwips(&targetForm), width, height);
    for (int i = 0; i <= counts.columns; ++i)
        for (int j = 0; j <= counts.rows; ++j)
            painter.drawPixmap(twipsToPixels(i * width), twipsToPixels(j * height), tile);
}

HelpWindow::HelpWindow(QList<AddedCommand> added)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      added_(std::move(added)) {
    accessibility::InstallAccessibleObjects();
    setObjectName(QStringLiteral("help0"));
    SetAccessibleRole(this, QAccessible::Dialog);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromUtf8("“") + QString::fromUtf8(settings::ProgramTitle) +
                   QString::fromUtf8("”帮助"));
    setWindowIcon(QIcon(QStringLiteral(":/dialogs/question.png")));
    resize(twipsToPixels(kClientWidth), twipsToPixels(kClientHeight));
    // Nothing of the background is kept: every paint tiles it afresh.
    setAttribute(Qt::WA_OpaquePaintEvent);

    tile_ = new QLabel(this);
    tile_->setObjectName(QStringLiteral("Picture2"));
    tile_->setPixmap(QPixmap(QStringLiteral(":/dialogs/help_tile.jpg")));
    tile_->move(0, twipsToPixels(4920));
    tile_->adjustSize();

    backButton_ = new QPushButton(QString::fromUtf8("返     回"), this);
    backButton_->setObjectName(QStringLiteral("Command1"));
    backButton_->setFont(formFont("隶书", 12));
    backButton_->setCursor(customPointer(QStringLiteral(":/dialogs/cursor_door.png"), 1, 16));
    placeTwips(backButton_, 2220, 3960, 1932, 612);
    connect(backButton_, &QPushButton::clicked, this, &HelpWindow::goBack);

    panel_ = new PictureBox(true, formColor(0x00C0FFFF), this);
    panel_->setObjectName(QStringLiteral("Picture1"));
    panel_->placeTwips(240, 240, 6072, 3492);
    QWidget* panel = panel_->client();
    {
        QPainter lines(&panel_->surface());
        // Line2 under the topic heading; Line1(1) between topics and text.
        lines.fillRect(QRect(QPoint(twipsToPixels(120), twipsToPixels(600)),
                             QPoint(twipsToPixels(1560), twipsToPixels(600))),
                       formColor(0x00808000));
        lines.fillRect(QRect(QPoint(twipsToPixels(1680) - 1, twipsToPixels(120)),
                             QPoint(twipsToPixels(1680), twipsToPixels(3360))),
                       formColor(0x00C00000));
    }

    headingLabel("Label1", "帮助主题", 0x000000C0, panel, 300, 240);

    addTopics(panel);

    auto* image1 = new QLabel(panel);
    image1->setObjectName(QStringLiteral("Image1"));
    image1->setPixmap(QPixmap(QStringLiteral(":/dialogs/smile.png")));
    image1->setScaledContents(true);
    image1->setAccessibleName(QString::fromUtf8("笑脸"));
    placeTwips(image1, 2040, 120, 384, 384);

    headingLabel("Label2", "帮助内容", 0x00C00000, panel, 2520, 240);

    topicText_ = new QPlainTextEdit(panel);
    topicText_->setObjectName(QStringLiteral("Text1"));
    topicText_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    topicText_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    topicText_->setAccessibleName(QString::fromUtf8("帮助内容"));
    QPalette colours = topicText_->palette();
    colours.setColor(QPalette::Base, formColor(0x00800080));
    colours.setColor(QPalette::Text, formColor(0x80000009));
    topicText_->setPalette(colours);
    placeTwips(topicText_, 1920, 600, 3912, 2652);
    // Tab goes on to the next control rather than into the text.
    topicText_->setTabChangesFocus(true);

    // The list of topics, then the text, then the button; the first topic
    // has the focus, no topic is chosen yet.
    QWidget* previous = topics_.front();
    for (QWidget* next : topics_) {
        setTabOrder(previous, next);
        previous = next;
    }
    setTabOrder(previous, topicText_);
    setTabOrder(topicText_, backButton_);
    topics_.front()->setFocus();

    // Esc closes the window wherever the focus is, as the button does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &HelpWindow::goBack);

    centreOnOpener(*this);
}

void HelpWindow::addTopics(QWidget* panel) {
    const char* topics[kHelpTopicCount] = {"1.软件用途", "2.软件用法", "3.作者其人",
                                           "4.软件声明", "5.几点说明", "6.新增功能"};
    const QCursor pointer =
        customPointer(QStringLiteral(":/dialogs/cursor_pointer_hand.png"), 1, 1);
    // The topics' column of the panel, left of the line that divides it.
    auto* list = new TopicList(panel);
    placeTwips(list, 0, kTopicsTop, 1660, 420 * kHelpTopicCount + 180);
    for (int topic = 1; topic <= kHelpTopicCount; ++topic) {
        auto* label = new ClickLabel(QString::fromUtf8(topics[topic - 1]), list);
        label->setProperty(kTopicProperty, topic);
        label->installEventFilter(this);
        list->follow(label);
        topics_[static_cast<std::size_t>(topic - 1)] = label;
        label->setObjectName(QStringLiteral("Label%1").arg(topic + 2));
        label->setAccessibleName(QString::fromUtf8(topics[topic - 1]));
        label->setFont(formFont("楷体_GB2312", 10.8));
        setTextColor(label, 0x000000FF);
        label->setCursor(pointer);
        // The first five stood 480 twips apart; six fit the panel 420 apart.
        placeTwips(label, 240, 840 + 420 * (topic - 1) - kTopicsTop, 1080, 216);
        label->adjustSize();
        connect(label, &ClickLabel::clicked, this, [this, topic] { topicClick(topic); });
    }
    tabToCurrent(topics_.front());
}

// As in any list, Tab stops at one topic only, the last one the focus was
// on; the arrow keys move among them.
void HelpWindow::tabToCurrent(QWidget* current) {
    for (QWidget* topic : topics_)
        topic->setFocusPolicy(topic == current ? Qt::StrongFocus : Qt::ClickFocus);
}

void HelpWindow::topicClick(int topic) {
    const QString text =
        HelpTopicText(topic, added_).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    topicText_->setPlainText(text);
    for (int i = 0; i < kHelpTopicCount; ++i) {
        QWidget* label = topics_[static_cast<std::size_t>(i)];
        const bool shown = i + 1 == topic;
        if (label->property(kShownProperty).toBool() == shown)
            continue;
        label->setProperty(kShownProperty, shown);
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(label, changed);
        QAccessible::updateAccessibility(&event);
    }
    // A screen reader reads the text shown, the focus staying on the topic.
    const QString said = text.trimmed();
    if (!said.isEmpty())
        platform::services().screenReader->announce(said);
}

bool HelpWindow::eventFilter(QObject* watched, QEvent* event) {
    const auto at = std::find(topics_.begin(), topics_.end(), watched);
    if (at == topics_.end())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn)
        tabToCurrent(*at);
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & ~Qt::KeypadModifier)
        return QWidget::eventFilter(watched, event);
    const auto index = static_cast<int>(at - topics_.begin());
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        topicClick(index + 1);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Left:
        topics_[static_cast<std::size_t>(std::max(index - 1, 0))]->setFocus(Qt::OtherFocusReason);
        return true;
    case Qt::Key_Down:
    case Qt::Key_Right:
        topics_[static_cast<std::size_t>(std::min(index + 1, kHelpTopicCount - 1))]->setFocus(
            Qt::OtherFocusReason);
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void HelpWindow::goBack() {
    close();
}

void HelpWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    TileBackground(*this, painter, *tile_);
}

} // namespace zembrel::dialogs
