// Process entry: the application object, its title, the windows, the message loop.
#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName("Le Mirandel");
    return 0;
}
