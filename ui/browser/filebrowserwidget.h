#pragma once
// The explorer panel PanelExplorer: the folder tree DirLB on top, the splitter
// Splitter1, the file list FileLB below. Layout only; TFileBrowser (filebrowser.h)
// gives it its behaviour.

#include <QFrame>

class QSplitter;
class QTreeView;
class TFileListView;

class TFileBrowserWidget : public QFrame {
    Q_OBJECT
  public:
    explicit TFileBrowserWidget(QWidget* Parent = nullptr);

    QTreeView* DirLB = nullptr;
    QSplitter* Splitter1 = nullptr;
    TFileListView* FileLB = nullptr;

    static constexpr int kSplitterWidth = 7;
    // The tree's and the list's heights at the designed size (the list's is
    // what the designed panel leaves; the window measures it at its size).
    static constexpr int kTreeHeight = 84;
    static constexpr int kListHeight = 181;
};
