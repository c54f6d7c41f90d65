// The "drives" of the volume list on Linux: the home folder, the root file system, then the file
// systems a user browses (disks, USB sticks and discs, network shares) as the mount table lists
// them, with their labels; and a watch on the mount table, so that the list follows mounts and
// unmounts while the window is open.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class QSocketNotifier;

struct TVolume {
    QString RootPath;  // "/home/anne", "/", "/media/anne/CLE USB"
    QString Label;     // what the list shows beside the path; may be empty
};

// One line of a mount table in the form of /proc/self/mountinfo.
struct TMount {
    QString Point;    // where it is mounted, unescaped ("\040" is a space)
    QByteArray Type;  // "ext4", "vfat", "nfs4", "proc"...
    QString Source;   // "/dev/sdb1", "//serveur/partage", "proc"...
};
// The lines of a mount table, in its order; lines that do not parse are left out.
std::vector<TMount> ParseMountInfo(const QByteArray& Table);

// File-system labels by device, from a folder of links named after the labels
// (/dev/disk/by-label, where udev writes "\x20" for a space): canonical device path -> label.
QHash<QString, QString> ReadVolumeLabels(const QString& LabelFolder);

// The volumes to list: Home first (unless it is "/"), then "/", then each real file system of
// Mounts (on a device, or a network share), sorted by path. Left out: pseudo file systems
// (proc, tmpfs, cgroup...), system folders (/boot, /snap, /run except /run/media...), and
// mount points hidden by a later mount on the same place.
std::vector<TVolume> VolumesFrom(const std::vector<TMount>& Mounts, const QString& Home,
                                 const QHash<QString, QString>& Labels);

// The volumes of this machine, from /proc/self/mountinfo and /dev/disk/by-label; only those
// whose folder exists.
std::vector<TVolume> UserVolumes();

// Calls back when the mount table of the process changes. The kernel marks
// /proc/self/mountinfo with an exceptional condition (POLLPRI) on every mount and unmount;
// a file-system watch sees nothing there.
class TMountWatcher : public QObject {
  public:
    TMountWatcher(QObject* Parent, std::function<void()> OnChange,
                  const QString& Table = QStringLiteral("/proc/self/mountinfo"));
    ~TMountWatcher() override;
    // Whether the table could be opened for watching.
    bool Watching() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;  // owned as a Qt child
    std::function<void()> onChange_;
};
