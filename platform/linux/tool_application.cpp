// The tool's application object and clipboard on Qt Widgets.
#include <QApplication>
#include <QClipboard>
#include <QTimer>

#include <memory>

#include "platform/linux/tool_widgets.h"
#include "platform/tool_ui.h"

namespace zendra::platform {
namespace {

class QtToolApplication final : public ToolApplication {
public:
    // A test may have made the application object already; then it is used as it is.
    QtToolApplication(int& argc, char** argv) {
        if (QApplication::instance() == nullptr) owned_ = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationName(QStringLiteral("mkgroup"));
        // Closing the creation window ends the program; the success window is never the
        // last one open.
        QApplication::setQuitOnLastWindowClosed(true);
    }

    int run() override { return QApplication::exec(); }

    void terminate() override { QApplication::quit(); }

    void post(std::function<void()> task) override {
        QTimer::singleShot(0, QApplication::instance(), std::move(task));
    }

private:
    std::unique_ptr<QApplication> owned_;
};

class QtClipboard final : public Clipboard {
public:
    void set_text(std::u16string_view text) override { QGuiApplication::clipboard()->setText(to_qstring(text)); }
};

}  // namespace

std::unique_ptr<ToolApplication> make_tool_application(int& argc, char** argv) {
    return std::make_unique<QtToolApplication>(argc, argv);
}

std::unique_ptr<Clipboard> make_clipboard() { return std::make_unique<QtClipboard>(); }

}  // namespace zendra::platform
