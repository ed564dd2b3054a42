"""Scratch trees for the end-to-end test and their comparison: names, kinds, sizes, modes,
contents and link targets (the volume roots themselves are left out)."""

import os
import stat

# What the file system or the runner puts at a volume's root of its own accord (the runner
# marks a clone so that it is not indexed nor offered to Time Machine).
VOLUME_MARKERS = {"lost+found", ".Trashes", ".fseventsd", ".Spotlight-V100",
                  ".com.apple.timemachine.donotpresent"}


def make_tree(root):
    """A small tree with the kinds of items a clone must carry: nested folders, an empty file,
    a large-ish file, odd modes, a symbolic link, a hidden file and a name with spaces."""
    os.makedirs(os.path.join(root, "Documents", "Letters"))
    os.makedirs(os.path.join(root, "Private"))
    files = {
        "Documents/readme.txt": b"Ostrel end-to-end\n",
        "Documents/Letters/letter one.txt": b"Dear reader,\n" * 50,
        "Documents/empty": b"",
        "Private/secret": b"only the owner\n",
        ".hidden": b"hidden\n",
        "blob.bin": bytes(range(256)) * 1024,
    }
    for relative, data in files.items():
        with open(os.path.join(root, relative), "wb") as output:
            output.write(data)
    os.chmod(os.path.join(root, "Private"), 0o700)
    os.chmod(os.path.join(root, "Private", "secret"), 0o600)
    os.chmod(os.path.join(root, "blob.bin"), 0o755)
    os.symlink("Documents/readme.txt", os.path.join(root, "link to readme"))


def make_differences(root, suffix="changed"):
    """Changes `root` so that a comparison with its clone differs, and a later clone has
    work to do; answers the names of the top-level items that differ (a changed file shows
    its folder at the top of a comparison, collapsed)."""
    added = "added-%s.txt" % suffix
    with open(os.path.join(root, added), "wb") as output:
        output.write(b"new on this side\n")
    with open(os.path.join(root, "Documents", "readme.txt"), "ab") as output:
        output.write(("appended, %s\n" % suffix).encode())
    return {added, "Documents"}


def snapshot(root):
    """volume-relative path -> (kind, mode, size, contents or link target)."""
    items = {}
    for folder, names, files in os.walk(root):
        for name in names + files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            if relative.split(os.sep)[0] in VOLUME_MARKERS:
                continue
            info = os.lstat(path)
            mode = stat.S_IMODE(info.st_mode)
            if stat.S_ISLNK(info.st_mode):
                items[relative] = ("link", None, None, os.readlink(path))
            elif stat.S_ISDIR(info.st_mode):
                items[relative] = ("folder", mode, None, None)
            elif stat.S_ISREG(info.st_mode):
                with open(path, "rb") as data:
                    items[relative] = ("file", mode, info.st_size, data.read())
            else:
                items[relative] = ("other", mode, None, None)
    return items


def differences(source, destination):
    left, right = snapshot(source), snapshot(destination)
    found = []
    for relative in sorted(set(left) | set(right)):
        if relative not in right:
            found.append("%s: missing from the clone" % relative)
        elif relative not in left:
            found.append("%s: only in the clone" % relative)
        elif left[relative] != right[relative]:
            kind, mode, size, _ = left[relative]
            other_kind, other_mode, other_size, _ = right[relative]
            found.append("%s: %s mode %s size %s in the source, %s mode %s size %s in the "
                         "clone%s" % (relative, kind, oct(mode or 0), size, other_kind,
                                      oct(other_mode or 0), other_size,
                                      "" if (kind, mode, size) != (other_kind, other_mode,
                                                                   other_size)
                                      else " (contents differ)"))
    return found


def assert_same_tree(source, destination):
    found = differences(source, destination)
    if found:
        raise AssertionError("the clone %s differs from its source %s:\n  %s" %
                             (destination, source, "\n  ".join(found)))
