// The success window in Qt Widgets, every component at its designed place and size.
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

#include <memory>

#include "platform/linux/tool_widgets.h"
#include "platform/tool_ui.h"

namespace zendra::platform {
namespace {

// Name and password are shown large, yellow and centred.
QLineEdit* result_edit(QWidget* parent, const char* name, QRect place) {
    // Parented to the given group box, which places it in that box's coordinates and makes Qt
    // delete it with the dialog.
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(place);
    e->setFont(system_font(16));
    e->setAlignment(Qt::AlignCenter);
    e->setStyleSheet(QStringLiteral("color: yellow;"));
    return e;
}

// Labels use a 12-point font, against the 16 points of the result edits.
QLabel* label(QWidget* parent, const char* name, const char16_t* text, QRect place) {
    auto* l = new QLabel(QString::fromUtf16(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(place);
    l->setFont(system_font(12));
    return l;
}

class QtSuccessWindow final : public SuccessWindow {
public:
    // Builds every widget at fixed pixel places inside its parent, e.g. the lower group at y 120,
    // just under the upper one's 8 + 105 = 113; handlers come later through bind.
    QtSuccessWindow() : form_(std::make_unique<QDialog>()) {
        QDialog* form = form_.get();
        form->setObjectName(QStringLiteral("addokfrm"));
        form->setWindowTitle(QString::fromUtf16(u"恭喜您,网络创建成功"));
        make_fixed_window(form, 465, 336);
        apply_dark_style(form);

        auto* top = new QGroupBox(QString::fromUtf16(u"请牢记以下信息  "), form);
        top->setObjectName(QStringLiteral("groupbox1"));
        top->setGeometry(16, 8, 433, 105);
        top->setFont(system_font(12));
        label(top, "Label1", u"网络名称:", {24, 24, 89, 25});
        label(top, "Label2", u"加入密码:", {24, 64, 89, 25});
        edit1_ = result_edit(top, "Edit1", {112, 24, 273, 25});
        edit2_ = result_edit(top, "Edit2", {112, 64, 273, 25});
        // Only the second result field is read-only; the first stays editable.
        edit2_->setReadOnly(true);

        auto* bottom = new QGroupBox(
            QString::fromUtf16(u"如果您想邀请好友加入，请把下面这段话通过QQ发给他们吧"), form);
        bottom->setObjectName(QStringLiteral("GroupBox2"));
        bottom->setGeometry(16, 120, 433, 169);
        bottom->setFont(system_font(12));
        memo_ = new QPlainTextEdit(bottom);
        memo_->setObjectName(QStringLiteral("Memo1"));
        memo_->setGeometry(16, 32, 385, 121);
        memo_->setFont(system_font(12));
        // Wraps at the widget's width, so a long line wraps on screen yet stays one block for
        // memo_lines.
        memo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);

        auto* button = new QPushButton(QString::fromUtf16(u"复制邀请语"), form);
        button->setObjectName(QStringLiteral("Button1"));
        button->setGeometry(144, 296, 145, 25);
        // Without auto-default the button does not become the dialog's default, so Enter does not
        // press it.
        button->setAutoDefault(false);
        // The handler is looked up at each click, so binding after construction works and an
        // unbound click does nothing; the dialog as context ends the connection with it.
        QObject::connect(button, &QPushButton::clicked, form, [this] {
            if (handlers_.Button1Click) handlers_.Button1Click();
        });
    }

    void bind(Handlers handlers) override { handlers_ = std::move(handlers); }

    std::u16string text(SuccessField field) const override {
        return from_qstring(edit(field)->text());
    }

    void set_text(SuccessField field, std::u16string_view text) override {
        edit(field)->setText(to_qstring(text));
    }

    // One entry per text block, that is per paragraph; an empty memo still has one block and so
    // gives one empty line.
    std::vector<std::u16string> memo_lines() const override {
        std::vector<std::u16string> lines;
        for (QTextBlock block = memo_->document()->begin(); block.isValid(); block = block.next()) {
            lines.push_back(from_qstring(block.text()));
        }
        return lines;
    }

    void set_memo_lines(const std::vector<std::u16string>& lines) override {
        QStringList texts;
        for (const std::u16string& line : lines) texts.push_back(to_qstring(line));
        // Joined with newlines so each entry becomes one block and reads back unchanged, unless it
        // holds a newline itself.
        memo_->setPlainText(texts.join(QLatin1Char('\n')));
    }

    void select_all_memo() override { memo_->selectAll(); }

    void show_message(std::u16string_view text) override { show_message_box(form_.get(), text); }

    // exec runs its own event loop and returns only when the dialog closes.
    void show_modal() override {
        centre_on_screen(form_.get());
        form_->exec();
    }

private:
    // Any field other than Edit1 gives the second edit.
    QLineEdit* edit(SuccessField field) const {
        return field == SuccessField::Edit1 ? edit1_ : edit2_;
    }

    // Owns the dialog; the widgets below are its Qt children, deleted with it, so these raw
    // pointers stay valid as long as form_ lives.
    std::unique_ptr<QDialog> form_;
    QLineEdit* edit1_ = nullptr;
    QLineEdit* edit2_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    Handlers handlers_;
};

}  // namespace

// The dialog runs application-modal: no other window of the program, the creation window
// among them, takes input while it is open.
std::unique_ptr<SuccessWindow> make_success_window(const MkgroupWindow&) {
    return std::make_unique<QtSuccessWindow>();
}

}  // namespace zendra::platform
