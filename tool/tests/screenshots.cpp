// Saves pictures of the tool's two windows, for the documentation:
//   xvfb-run -a mkgroup_screenshots <folder>
// writes <folder>/mkgroup-window.png and <folder>/success-window.png. Not a test.
#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <iostream>

#include "tool/tests/screenshot_sample.h"

namespace {

QWidget* top_level(const char* name) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String(name)) return widget;
    }
    return nullptr;
}

}  // namespace

// Writes nothing when the argument count is wrong; exit code 2 marks that usage error, apart from
// 1 for a failed save.
int main(int argc, char** argv) {
    using namespace zendra;
    if (argc != 2) {
        std::cerr << "usage: mkgroup_screenshots <folder>\n";
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    MkgroupTool tool(argc, argv, nullptr);
    show_screenshot_sample(tool);

    bool saved = true;
    // The creation window is grabbed half a second after the loop starts. A second grab is
    // scheduled before ShowModal blocks inside this callback, so the success window is captured
    // while its modal loop runs. Closing it and calling terminate end both loops.
    QTimer::singleShot(500, [&] {
        saved =
            top_level("mkgroupfrm")->grab().save(folder + QStringLiteral("/mkgroup-window.png")) &&
            saved;
        QTimer::singleShot(500, [&] {
            QWidget* success = top_level("addokfrm");
            saved = success->grab().save(folder + QStringLiteral("/success-window.png")) && saved;
            success->close();
            tool.application->terminate();
        });
        tool.addokfrm.ShowModal();
    });
    tool.application->run();
    // saved stays true only when both pictures were written.
    return saved ? 0 : 1;
}
