/*
 * Adds up everything below a folder without recursion, keeping a stack of byte paths still to
 * open. lstat is used throughout, so links count as files and are never followed. Each folder's
 * (device, inode) pair is recorded before it is queued. The report callback sees the running total
 * after each counted entry and can stop the walk, which leaves complete false.
 */
#include "foldersize.h"

#include <QFile>

#include <set>
#include <utility>
#include <vector>

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {

using FolderId = std::pair<dev_t, ino_t>;

} // namespace

FolderSize countFolderSize(const QString &path, const FolderSizeReport &report)
{
    FolderSize total;
    struct stat st;
    const QByteArray root = QFile::encodeName(path);
    // A path that is missing or is not a folder gives an empty result marked complete.
    if (::lstat(root.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        total.complete = true;
        return total;
    }
    // The root's own identity is seeded, so a bind mount leading back to it is not entered again.
    std::set<FolderId> entered{{st.st_dev, st.st_ino}};
    std::vector<QByteArray> pending{root};
    while (!pending.empty()) {
        const QByteArray folder = std::move(pending.back());
        pending.pop_back();
        DIR *dir = ::opendir(folder.constData());
        if (!dir)
            continue; // gone, or not ours to read
        while (const dirent *entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            QByteArray child = folder;
            if (!child.endsWith('/'))
                child += '/';
            child += entry->d_name;
            if (::lstat(child.constData(), &st) != 0)
                continue; // vanished since it was listed
            if (!S_ISDIR(st.st_mode)) {
                ++total.files;
                total.bytes += st.st_size;
            } else if (entered.insert({st.st_dev, st.st_ino}).second) {
                ++total.folders;
                pending.push_back(std::move(child));
            } else {
                // A folder already entered is skipped without a report call.
                continue;
            }
            if (report && !report(total)) {
                ::closedir(dir);
                return total;
            }
        }
        ::closedir(dir);
    }
    total.complete = true;
    return total;
}
