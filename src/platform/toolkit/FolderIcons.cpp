/*
 * Turns two XPM pictures compiled into the program into icons. Each call builds a new pixmap, so
 * the application object must exist before the first call.
 */
#include "platform/toolkit/FolderIcons.h"

#include <QPixmap>

namespace platform {
namespace {

// 16 by 16, in the colours of a manila folder: outline, light edge, face and shaded edge.
const char* const kClosedFolder[] = {
    "16 16 5 1",        ". c None",         "k c #000000",      "w c #FFFFFF",
    "y c #FFFF80",      "d c #808000",      "................", "................",
    "..kkkk..........", ".kwyyyk.........", "kwyyyyykkkkkkkk.", "kwwwwwwwwwwwwwk.",
    "kwyyyyyyyyyyydk.", "kwyyyyyyyyyyydk.", "kwyyyyyyyyyyydk.", "kwyyyyyyyyyyydk.",
    "kwyyyyyyyyyyydk.", "kwyyyyyyyyyyydk.", "kwddddddddddddk.", "kkkkkkkkkkkkkkk.",
    "................", "................",
};

// The header gives width, height, colours and characters per pixel: five colour lines follow, then
// sixteen rows of sixteen characters. An edit must keep these counts in step, and a dot leaves its
// pixel transparent.
const char* const kOpenFolder[] = {
    "16 16 5 1",        ". c None",         "k c #000000",      "w c #FFFFFF",
    "y c #FFFF80",      "d c #808000",      "................", "................",
    "..kkkk..........", ".kwyyyk.........", "kwyyyyykkkkkkk..", "kwyyyyyyyyyyyk..",
    "kwyyykkkkkkkkkkk", "kwyykwwwwwwwwwwk", "kwyykwyyyyyyyydk", "kwykwyyyyyyyydk.",
    "kwykwyyyyyyyydk.", "kykwyyyyyyyydk..", "kykwyyyyyyyydk..", "kkwddddddddddk..",
    "kkkkkkkkkkkkk...", "................",
};

}  // namespace

QIcon openFolderIcon() {
  return QIcon(QPixmap(kOpenFolder));
}

QIcon closedFolderIcon() {
  return QIcon(QPixmap(kClosedFolder));
}

}  // namespace platform
