#include "Volumes.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <algorithm>
#include <map>

namespace {

// "\040" and the like: mountinfo writes space, tab, newline and backslash as three octal digits.
QString UnescapeOctal(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const auto digit = [&](qsizetype k) { return field[k] >= '0' && field[k] <= '7'; };
        if (field[i] == '\\' && i + 3 < field.size() && digit(i + 1) && digit(i + 2) &&
            digit(i + 3)) {
            out +=
                char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return QFile::decodeName(out);
}

// "\x20" and the like: udev's escapes in the names of /dev/disk/by-label.
QString UnescapeHex(const QString& name) {
    QByteArray in = QFile::encodeName(name), out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        bool ok = false;
        const int value = i + 3 < in.size() && in[i] == '\\' && in[i + 1] == 'x'
                              ? in.mid(i + 2, 2).toInt(&ok, 16)
                              : 0;
        if (ok) {
            out += char(value);
            i += 3;
        } else {
            out += in[i];
        }
    }
    return QString::fromUtf8(out);
}

// File systems of the kernel's own, of memory or of containers: nothing a user browses, even
// when their source reads like a device.
bool IsPseudoFileSystem(const QByteArray& type) {
    static const QByteArrayList kPseudo = {
        "proc",        "sysfs",    "devtmpfs", "devpts",     "tmpfs",   "ramfs",
        "cgroup",      "cgroup2",  "mqueue",   "debugfs",    "tracefs", "securityfs",
        "pstore",      "bpf",      "autofs",   "configfs",   "fusectl", "hugetlbfs",
        "binfmt_misc", "efivarfs", "nsfs",     "rpc_pipefs", "overlay", "selinuxfs"};
    return kPseudo.contains(type);
}

bool IsNetworkFileSystem(const QByteArray& type) {
    static const QByteArrayList kNetwork = {"nfs",         "nfs4",       "cifs", "smb3",
                                            "smbfs",       "fuse.sshfs", "9p",   "virtiofs",
                                            "fuse.rclone", "davfs",      "afs",  "ceph"};
    return kNetwork.contains(type);
}

// Mount points that belong to the system rather than to the user (boot loader, snaps, run-time
// folders). Removable media under /run/media are the user's.
bool IsSystemMount(const QString& root) {
    if (root.startsWith(QLatin1String("/run/media/"))) return false;
    static const QStringList kSystem = {"/boot", "/dev", "/proc", "/sys", "/run",
                                        "/snap", "/var", "/usr",  "/etc", "/tmp"};
    for (const QString& system : kSystem)
        if (root == system || root.startsWith(system + u'/')) return true;
    return false;
}

QString LabelOf(const QString& source, const QHash<QString, QString>& labels) {
    const QString device = QFileInfo(source).canonicalFilePath();
    return labels.value(device.isEmpty() ? source : device);
}

}  // namespace

std::vector<TMount> ParseMountInfo(const QByteArray& Table) {
    std::vector<TMount> mounts;
    for (const QByteArray& line : Table.split('\n')) {
        // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw": the mount point is
        // the fifth field; after the optional fields a "-" comes, then type and source.
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 5 || dash < 6 || dash + 2 >= fields.size()) continue;
        mounts.push_back(
            {UnescapeOctal(fields[4]), fields[dash + 1], UnescapeOctal(fields[dash + 2])});
    }
    return mounts;
}

QHash<QString, QString> ReadVolumeLabels(const QString& LabelFolder) {
    QHash<QString, QString> labels;
    const QDir folder(LabelFolder);
    for (const QFileInfo& link : folder.entryInfoList(QDir::Files | QDir::System)) {
        const QString device = link.canonicalFilePath();
        if (!device.isEmpty()) labels.insert(device, UnescapeHex(link.fileName()));
    }
    return labels;
}

std::vector<TVolume> VolumesFrom(const std::vector<TMount>& Mounts, const QString& Home,
                                 const QHash<QString, QString>& Labels) {
    const QString home = QDir::cleanPath(Home);
    // A later mount on the same place hides the earlier one.
    std::map<QString, const TMount*> shown;
    for (const TMount& mount : Mounts) shown[QDir::cleanPath(mount.Point)] = &mount;

    std::vector<TVolume> volumes;
    if (!Home.isEmpty() && home != u"/")
        volumes.push_back({home, QStringLiteral("dossier personnel")});
    const auto root = shown.find(QStringLiteral("/"));
    volumes.push_back({QStringLiteral("/"),
                       root == shown.end() ? QString() : LabelOf(root->second->Source, Labels)});
    for (const auto& [point, mount] : shown) {
        if (point == u"/" || point == home || IsSystemMount(point)) continue;
        if (IsNetworkFileSystem(mount->Type)) {
            volumes.push_back({point, mount->Source});
        } else if (mount->Source.startsWith(QLatin1String("/dev/")) &&
                   !IsPseudoFileSystem(mount->Type)) {
            volumes.push_back({point, LabelOf(mount->Source, Labels)});
        }
    }
    return volumes;  // the map gave the mounts in order of their paths
}

std::vector<TVolume> UserVolumes() {
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    const QByteArray text = table.open(QIODevice::ReadOnly) ? table.readAll() : QByteArray();
    std::vector<TVolume> volumes =
        VolumesFrom(ParseMountInfo(text), QDir::homePath(),
                    ReadVolumeLabels(QStringLiteral("/dev/disk/by-label")));
    volumes.erase(std::remove_if(volumes.begin(), volumes.end(),
                                 [](const TVolume& v) { return !QFileInfo(v.RootPath).isDir(); }),
                  volumes.end());
    return volumes;
}

TMountWatcher::TMountWatcher(QObject* Parent, std::function<void()> OnChange, const QString& Table)
    : QObject(Parent), onChange_(std::move(OnChange)) {
    fd_ = ::open(QFile::encodeName(Table).constData(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Exception, this);
    // The kernel clears the mark once poll has reported it: nothing needs to be read.
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        if (onChange_) onChange_();
    });
}

TMountWatcher::~TMountWatcher() {
    delete notifier_;  // before its descriptor goes
    if (fd_ >= 0) ::close(fd_);
}
