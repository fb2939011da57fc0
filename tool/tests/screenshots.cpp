// Saves pictures of the tool's two windows, for the documentation:
//   xvfb-run -a mkgroup_screenshots <folder>
// writes <folder>/mkgroup-window.png and <folder>/success-window.png. Not a test.
#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <iostream>

#include "platform/adapters.h"
#include "platform/tool_ui.h"
#include "tool/mkgroupUnit.h"
#include "tool/mkgroupsuccess.h"
#include "tool/random_generator.h"

namespace {

QWidget* top_level(const char* name) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String(name)) return widget;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zendra;
    if (argc != 2) {
        std::cerr << "usage: mkgroup_screenshots <folder>\n";
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const auto application = platform::make_tool_application(argc, argv);
    const auto window = platform::make_mkgroup_window();
    const auto success_window = platform::make_success_window();
    const auto clipboard = platform::make_clipboard();
    const auto adapters = platform::make_adapter_query();
    ClockSeededRandom random;
    Taddokfrm addokfrm(*success_window, *clipboard);
    Tmkgroupfrm mkgroupfrm(*window, addokfrm, *application, nullptr, *adapters, random);

    mkgroupfrm.FormCreate();
    window->set_text(platform::MkgroupField::Edit1, u"myhome");
    window->set_text(platform::MkgroupField::Edit2, u"secret123");
    window->set_text(platform::MkgroupField::Edit3, u"me@example.com");
    window->set_text(platform::MkgroupField::Edit4, u"admin456");
    window->show();

    addokfrm.set_Edit1(u"myhome");
    addokfrm.set_Edit2(u"secret123");
    addokfrm.set_Memo1(invitation_text(u"myhome", u"secret123"));

    bool saved = true;
    QTimer::singleShot(500, [&] {
        saved = top_level("mkgroupfrm")->grab().save(folder + QStringLiteral("/mkgroup-window.png")) && saved;
        QTimer::singleShot(500, [&] {
            QWidget* success = top_level("addokfrm");
            saved = success->grab().save(folder + QStringLiteral("/success-window.png")) && saved;
            success->close();
            application->terminate();
        });
        addokfrm.ShowModal();
    });
    application->run();
    return saved ? 0 : 1;
}
