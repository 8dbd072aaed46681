// Placeholder entry point until the main window exists.
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Melvarin"));
    QTextStream(stdout) << "Melvarin: the main window is not built yet.\n";
    return 0;
}
