// Program entry of Zandor Manager.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ovelta Software"));
    QCoreApplication::setApplicationName(QStringLiteral("Zandor Manager"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZM_VERSION));
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("Zandor Manager"));
    w.resize(900, 600);
    w.show();
    return app.exec();
}
