#pragma once

class QAbstractItemView;
class QAccessibleInterface;

namespace platform {

// What a screen reader finds in a file list: a list that takes several selected entries,
// one entry per row named as the row is shown, each saying whether it is selected and
// offering the one action a click gives: toggle the entry and make it the current one.
// Entries are made only for the rows asked about, so a large directory costs nothing until
// read.
QAccessibleInterface* newFileListAccessible(QAbstractItemView* view);
// Makes sure the view is read through the interface above, once the view is whole.
void useFileListAccessible(QAbstractItemView* view);

}  // namespace platform
