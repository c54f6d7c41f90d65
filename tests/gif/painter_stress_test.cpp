// A thousand cycles of loading, showing and replacing animated GIF files in the picture control,
// closing the control mid-animation now and then: no painter and no painter thread is left.
// Run also under ThreadSanitizer, in a build of its own, for races and deadlocks:
// scripts/check-threads builds build/tsan and runs the painter tests with the suppressions of
// painter_tsan.supp, which name the Qt internals whose locking the sanitizer cannot see.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "ExtCtrls.h"
#include "draw_support.h"

using namespace gif_draw;

namespace {
// Painter threads still running, by the name they give themselves.
int PainterThreads() {
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task) + "/comm");
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "GIF painter") ++count;
    }
    return count;
}

std::unique_ptr<TImage> NewView() {
    auto view = std::make_unique<TImage>();
    view->resize(90, 70);
    view->SetStretch(true);
    view->show();
    return view;
}
}  // namespace

TEST(PainterStress, ThousandCyclesOfShowingReplacingAndClosing) {
    const char* const files[] = {"giflib_fire.gif",         "lo_tdf104141.gif",
                                 "giflib_welcome2.gif",     "gtk2demo_floppybuddy.gif",
                                 "pillow_dispose_prev.gif", "gts_dispose-restore-previous.gif"};
    auto view = NewView();
    for (int cycle = 0; cycle < 1000; ++cycle) {
        if (!view) view = NewView();
        const QString file = QStringLiteral(MIRANDEL_TEST_DATA "/gif/") + files[cycle % 6];
        view->Picture()->LoadFromFile(file);
        auto* gif = dynamic_cast<TGIFImage*>(view->Picture()->GetGraphic());
        ASSERT_NE(gif, nullptr) << file.toStdString();
        gif->SetAnimationSpeed(1000);  // ten times faster: more frames, more stops mid-wait
        // Shown: the first paint starts the painter and waits for its first frame.
        view->update();
        for (int round = 0; round < 1 + cycle % 4; ++round) QCoreApplication::processEvents();
        if (cycle % 7 == 3) view.reset();  // the window closes while the animation plays
    }
    view.reset();
    ServeUntil([] { return TGIFPainter::LiveCount() == 0; });
    // Each painter's thread ends right after it has freed its painter.
    ServeUntil([] { return PainterThreads() == 0; });
    EXPECT_EQ(TGIFPainter::LiveCount(), 0);
}
