#pragma once
// Runs a piece of code against the next modal box that opens: the box is
// handed to Inspect once its modal loop runs, and Inspect closes it (by a
// button, or by close()).

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace ModalBox {

// Calls Inspect with the active modal widget as soon as there is one; polls
// every 10 ms for at most about ten seconds. (Each poll runs a copy of the
// stored function; clearing the stored one ends the cycle of references.)
inline void Next(std::function<void(QWidget*)> Inspect) {
    auto Tries = std::make_shared<int>(1000);
    auto Look = std::make_shared<std::function<void()>>();
    *Look = [Inspect, Tries, Look] {
        QWidget* Box = QApplication::activeModalWidget();
        if (Box == nullptr || !Box->isVisible()) {
            if (--*Tries > 0) {
                QTimer::singleShot(10, *Look);
            } else {
                *Look = nullptr;  // no box came: the loop of captures ends
            }
            return;
        }
        QApplication::processEvents();
        Inspect(Box);
        *Look = nullptr;
    };
    QTimer::singleShot(0, *Look);
}

}  // namespace ModalBox
