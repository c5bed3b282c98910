#include "frm_select.h"

#include "services.h"

#include <QCloseEvent>

namespace zembrel::main_window {

FrmSelect::FrmSelect(std::string databaseFile, QWidget* parent)
    : QMainWindow(parent), databaseFile_(std::move(databaseFile)) {
    setObjectName(QStringLiteral("frmSelect"));
    setWindowTitle(QStringLiteral("Zembrel1.0"));
}

FrmSelect::~FrmSelect() = default;

void FrmSelect::Form_Load() {}

void FrmSelect::closeEvent(QCloseEvent* event) {
    event->accept();
    platform::services().process->endProcess(0);
}

} // namespace zembrel::main_window
