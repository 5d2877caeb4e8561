#pragma once

class QAction;
class QMenu;

namespace cartwell {

class TListView;

// The keys of any desktop list for a list window's commands: Insert adds, Enter or Return edits
// the current row, Delete deletes it. They work while the list has the focus (so Delete in the
// filter edit still deletes text) and show beside the commands in the popup menu, which may
// disable commands while it is open: once it closes all three are enabled again, and the
// commands themselves say when there is no row to act on. A list without a command passes null.
void SetListCommandKeys(TListView& aTree, QMenu& aPopup, QAction* aAdd, QAction* aEdit,
                        QAction* aDelete);

} // namespace cartwell
