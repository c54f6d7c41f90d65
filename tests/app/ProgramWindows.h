// tests/app: the viewer as a user meets it: its windows driven with real files, its command
// line, files from the desktop, Qt's texts in French and its messages, and hostile files through
// the picture control.
//
// The program's two windows, made as the process entry makes them and taken down in the order
// their ownership asks: the about box is a dialog of the main window, so it goes first.
#pragma once

#include <QApplication>
#include <QStringList>
#include <memory>

#include "FenAbout.h"
#include "MainForm.h"

struct ProgramWindows {
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TFAboutBox> about;

    // Arguments: the command line after the program's own path.
    void Start(const QStringList& arguments = {}) {
        form = std::make_unique<TForm1>(QStringList{"mirandel"} + arguments);
        Form1 = form.get();
        about = std::make_unique<TFAboutBox>(form.get());
        FAboutBox = about.get();
    }

    void Show() {
        form->show();
        form->activateWindow();
        QApplication::processEvents();
    }

    void Stop() {
        about.reset();
        form.reset();
        Form1 = nullptr;
        FAboutBox = nullptr;
    }
};
