// What the tool's two Qt windows share: the dark look, the fonts, the message box and the
// conversions between the tool's texts and Qt's.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

#include <string>
#include <string_view>

namespace zendra::platform {

QString to_qstring(std::u16string_view text);
std::u16string from_qstring(const QString& text);

// Font family "System" in `pixel_size`, with a font that holds Chinese characters behind
// it, since Linux has no font of that name.
QFont system_font(int pixel_size);

// The dark look of both windows: dark grey background, black edits with white text,
// light text on labels, group boxes and buttons.
void apply_dark_style(QWidget* window);

// Fixed client size, only the system menu and the close box in the title bar.
void make_fixed_window(QWidget* window, int width, int height);

void centre_on_screen(QWidget* window);

// The modal message box: the text, one OK button, no icon.
void show_message_box(QWidget* parent, std::u16string_view text);

}  // namespace zendra::platform
