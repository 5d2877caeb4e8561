/*
 * Pushes Qt's application-wide override cursor on construction and pops it on destruction, so
 * instances can nest.
 */
#include "client/services/wait_cursor.h"

#include <QApplication>
#include <QCursor>

namespace cartwell {

WaitCursor::WaitCursor() {
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

WaitCursor::~WaitCursor() {
    QApplication::restoreOverrideCursor();
}

} // namespace cartwell
