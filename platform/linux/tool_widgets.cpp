/*
 * Implements the Qt helpers that the tool's windows share: conversions between UTF-16 views and
 * QString, a font with a fallback family, a style sheet, fixed-size window flags, centring, and a
 * modal message box. apply_dark_style reads the window's object name when it is called, so the
 * window should be named before then.
 */
#include "platform/linux/tool_widgets.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

namespace zendra::platform {

QString to_qstring(std::u16string_view text) {
    // The length is passed explicitly, so the view needs no terminating null.
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string from_qstring(const QString& text) { return text.toStdU16String(); }

QFont system_font(int pixel_size) {
    QFont font;
    // Qt tries the families in this order and falls back to the second when no font named "System"
    // is found.
    font.setFamilies({QStringLiteral("System"), QStringLiteral("WenQuanYi Micro Hei")});
    font.setPixelSize(pixel_size);
    return font;
}

void apply_dark_style(QWidget* window) {
    window->setStyleSheet(
        QStringLiteral(
            "QWidget#%1 { background-color: #2d2d30; }"
            "QGroupBox { color: #e0e0e0; border: 1px solid #505054; border-radius: 3px; "
            "margin-top: 8px; }"
            "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }"
            "QLabel { color: #e0e0e0; background: transparent; }"
            "QLineEdit, QPlainTextEdit { background-color: black; color: white; border: 1px solid "
            "#5a5a5e;"
            "  selection-background-color: #264f78; }"
            "QLineEdit:focus, QPlainTextEdit:focus { border: 1px solid #3d8ee6; }"
            "QPushButton { background-color: #3e3e42; color: #e0e0e0; border: 1px solid #6a6a6e;"
            "  border-radius: 3px; }"
            "QPushButton:hover { background-color: #4a4a4f; }"
            "QPushButton:pressed { background-color: #1c5a96; }"
            "QToolButton { background: transparent; border: none; }"
            "QToolButton:pressed { background-color: #3e3e42; }"
            "QStatusBar { background-color: #252526; }"
            "QMessageBox { background-color: #2d2d30; }")
            .arg(window->objectName()));
}

void make_fixed_window(QWidget* window, int width, int height) {
    // CustomizeWindowHint drops the default title bar buttons, so only the hints listed here
    // appear: no minimise or maximise.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    window->setFixedSize(width, height);
}

void centre_on_screen(QWidget* window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    // The frame geometry includes the title bar, so the whole decorated window is centred and not
    // just its client area.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void show_message_box(QWidget* parent, std::u16string_view text) {
    // The box shows plain text; a CR LF line break is one break.
    QString shown = to_qstring(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), shown, QMessageBox::Ok,
                    parent);
    box.setTextFormat(Qt::PlainText);
    // Blocks until the box is closed.
    box.exec();
}

}  // namespace zendra::platform
