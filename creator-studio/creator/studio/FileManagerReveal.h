#pragma once

#include <QString>

// Shows the file in the desktop's file manager, selected (the freedesktop FileManager1 ShowItems
// call on the session bus); without a file manager that answers, opens its folder instead.
// Returns at once. Main thread only.
void revealInFileManager(const QString& path);
