/*
 * Manages the preset folder on disk: it lists state files, keeps their position and name entries
 * in step with the list, and replaces files without losing what others wrote. Preset contents
 * written here go through replaceFile, which writes a temporary file beside the real target and
 * renames it over the target only when the target still holds the bytes that were read;
 * rewriteStateFile wraps that in a read-edit-write loop. FolderLock serialises these passes with a
 * reentrant process-wide section plus an flock on the folder's lock file, and nested locks share
 * both through one depth count. Listing takes no lock, while the numbering, naming and option
 * passes each hold one for their whole run.
 */
#include "presets/PresetManager.h"

#include "plugin/StateIO.h"
#include "presets/FactoryPresets.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const juce::String defaultFileName() { return "Default" + Globals::PresetExtention; }

bool holdsState (const juce::File& file)
{
    // A file holds state when it both loads and parses as state XML; side files that fail this
    // test are the ones fillTheFileArray deletes.
    juce::MemoryBlock data;
    return StateIO::loadFile (file, data) == StateIO::ReadStatus::ok
           && StateIO::readXml (data).status == StateIO::ReadStatus::ok;
}

// stat() follows symbolic links: a link to a regular file counts as one.
bool isRegularFile (const juce::File& file)
{
    struct stat st {};
    return ::stat (file.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG (st.st_mode);
}

juce::String describeFileType (const juce::File& file)
{
    struct stat st {};
    // stat() fails for a link whose target is gone, so a link here means a broken one; any other
    // failure is reported as unreadable.
    if (::stat (file.getFullPathName().toRawUTF8(), &st) != 0)
        return file.isSymbolicLink() ? "a broken symbolic link" : "cannot be read";
    if (S_ISFIFO (st.st_mode)) return "not a regular file (a FIFO)";
    if (S_ISCHR (st.st_mode) || S_ISBLK (st.st_mode)) return "not a regular file (a device)";
    if (S_ISSOCK (st.st_mode)) return "not a regular file (a socket)";
    if (S_ISDIR (st.st_mode)) return "not a regular file (a folder)";
    return "not a regular file";
}

// The file a write must replace: the final target of a symbolic link, or the file itself.
juce::File writeTarget (const juce::File& file)
{
    // realpath() resolves the whole chain at once; when it fails, as for a link whose final target
    // does not exist, the links are followed one at a time, at most 16 hops, so a cycle cannot
    // loop forever.
    if (! file.isSymbolicLink())
        return file;
    if (char* resolved = ::realpath (file.getFullPathName().toRawUTF8(), nullptr))
    {
        juce::File target (juce::String::fromUTF8 (resolved));
        std::free (resolved);
        return target;
    }
    auto target = file;
    for (int hops = 0; hops < 16 && target.isSymbolicLink(); ++hops)
        target = target.getLinkedTarget();
    return target;
}

// The process-wide turn: section stays entered while any FolderLock lives, depth counts the nested
// locks, fd is the lock file opened by the outermost lock, and acquired is the outermost lock's
// result, which nested locks report too.
struct ProcessWideLock
{
    juce::CriticalSection section;
    int depth = 0;
    int fd = -1;
    bool acquired = true;
};

ProcessWideLock& processWideLock()
{
    // One instance serves the whole process and every PresetManager, so managers on different
    // folders still take turns with each other.
    static ProcessWideLock lock;
    return lock;
}

// Character by character, both upper-cased; a name that is a prefix of another sorts first.
int compareNamesUpper (const juce::String& a, const juce::String& b)
{
    auto p = a.getCharPointer();
    auto q = b.getCharPointer();

    for (;;)
    {
        // Example: for "Warm" against "WarmX", the fifth step compares the terminator 0 with 'X',
        // so "Warm" sorts first.
        const auto ca = juce::CharacterFunctions::toUpperCase (p.getAndAdvance());
        const auto cb = juce::CharacterFunctions::toUpperCase (q.getAndAdvance());

        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

bool tagIs (const juce::XmlElement& e, const juce::String& type)
{
    return e.getTagName().equalsIgnoreCase (type);
}

} // namespace

// Read-only status is fixed from the scope counter at construction; a ReadOnlyScope created later
// does not change an existing manager, though setReadOnly can.
PresetManager::PresetManager (juce::File folder)
    : presetsFolder (std::move (folder)), readOnly (readOnlyScopes.load() > 0)
{
}

PresetManager::FolderLock::FolderLock (const PresetManager& manager, int timeoutMs)
{
    auto& p = processWideLock();
    // The section is entered first and left only in the destructor, so another thread blocks here
    // until the whole pass holding the lock ends; the same thread may enter again, since the
    // section is reentrant.
    p.section.enter();

    // Only the outermost lock on a thread opens and flocks the file; nested locks just raise depth
    // and keep the outermost result.
    if (p.depth++ == 0)
    {
        p.acquired = true;
        p.fd = -1;

        // A read-only library writes nothing, so it needs no turn; a missing folder holds
        // nothing another process could lose.
        if (! manager.isReadOnly() && manager.presetsFolder.isDirectory())
        {
            // O_CREAT makes the lock file on first use; when it cannot be opened at all, the pass
            // goes ahead with only the in-process turn, and acquired stays true.
            p.fd = ::open (lockFileFor (manager.presetsFolder).getFullPathName().toRawUTF8(),
                           O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (p.fd >= 0)
            {
                // Example: the default 10000 ms timeout gives a deadline ten seconds ahead, with a
                // retry every 5 ms; a negative timeout makes the deadline now, so only one try is
                // made.
                const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
                while (::flock (p.fd, LOCK_EX | LOCK_NB) != 0)
                {
                    // EWOULDBLOCK means another process holds the lock, and EINTR means the call
                    // was interrupted; both are retried until the deadline.
                    if ((errno != EWOULDBLOCK && errno != EINTR) || juce::Time::getMillisecondCounter() >= deadline)
                    {
                        p.acquired = errno != EWOULDBLOCK; // any other failure: no locking here at all
                        ::close (p.fd);
                        p.fd = -1;
                        break;
                    }
                    juce::Thread::sleep (5);
                }
            }
        }
    }

    ok = p.acquired;
}

PresetManager::FolderLock::~FolderLock()
{
    auto& p = processWideLock();
    // Only the last lock to go releases the flock and closes the file; every destructor leaves the
    // section once, matching its enter.
    if (--p.depth == 0 && p.fd >= 0)
    {
        ::flock (p.fd, LOCK_UN);
        ::close (p.fd);
        p.fd = -1;
    }
    p.section.exit();
}

bool PresetManager::isDefaultPreset (const juce::File& file)
{
    return file.getFileName().equalsIgnoreCase (defaultFileName());
}

juce::String PresetManager::presetName (const juce::File& file)
{
    const auto name = file.getFileName();
    // Drops the last NumOfCharsToDrop characters; a file name of that length or shorter gives an
    // empty name.
    return name.length() > Globals::NumOfCharsToDrop ? name.dropLastCharacters (Globals::NumOfCharsToDrop)
                                                     : juce::String();
}

//==============================================================================
bool PresetManager::replaceFile (const juce::File& fileOrLink, const juce::MemoryBlock& data, const juce::MemoryBlock* expected)
{
    // Writes go to the link's final target, so the link itself survives, and the temporary file
    // lands in the target's own folder.
    const auto target = writeTarget (fileOrLink);
    const auto folder = target.getParentDirectory();
    if (! folder.createDirectory().wasOk())
        return false;

    // Hidden, and ending in ".tmp", so no listing takes it for a preset.
    const auto temporary = folder.getChildFile ("." + target.getFileName() + "."
                                                + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())
                                                + ".tmp");
    bool written = false;
    {
        // The stream is rewound and truncated in case a file of this name already exists; the
        // random suffix makes that unlikely. A short write or a failing flush leaves written
        // false.
        juce::FileOutputStream out (temporary);
        if (out.openedOk())
        {
            out.setPosition (0);
            out.truncate();
            written = out.write (data.getData(), data.getSize());
            out.flush();
            written = written && out.getStatus().wasOk();
        }
    }

    // The replacement keeps the permissions the file had.
    struct stat st {};
    // When the target does not exist yet, stat fails and the temporary file keeps the mode it was
    // created with; a failing chmod abandons the write.
    if (written && ::stat (target.getFullPathName().toRawUTF8(), &st) == 0)
        written = ::chmod (temporary.getFullPathName().toRawUTF8(), st.st_mode & 07777) == 0;

    // A hook that refuses the temporary file counts as a failed write: the file is deleted and the
    // target is left untouched.
    if (auto* hook = beforeReplaceHook.load(); written && hook != nullptr && ! hook (temporary))
        written = false;

    if (written && expected != nullptr)
    {
        // Someone outside our lock (an older build, a user's copy) wrote the file since we read it.
        juce::MemoryBlock current;
        // The target is read again just before the rename; an unreadable target or any byte
        // difference abandons the replacement.
        if (StateIO::loadFile (target, current) != StateIO::ReadStatus::ok || ! (current == *expected))
            written = false;
    }

    if (! written)
    {
        temporary.deleteFile();
        return false;
    }

    // rename() swaps the directory entry in one step: readers see the old file or the new one.
    if (std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        // A failed rename leaves the target as it was; only the temporary file is removed.
        temporary.deleteFile();
        return false;
    }

    return true;
}

bool PresetManager::rewriteStateFile (const juce::File& file, const std::function<void (juce::XmlElement&)>& edit)
{
    if (readOnly)
        return false;

    // Nested inside a caller's lock, this joins that turn; otherwise it takes its own.
    const FolderLock lock (*this);
    if (! lock.acquired())
        return false;

    // A file that changes under us is read again and edited afresh, a few times at most.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        juce::MemoryBlock original;
        // A file that cannot be loaded or parsed is never edited or rewritten.
        if (StateIO::loadFile (file, original) != StateIO::ReadStatus::ok)
            return false;

        auto read = StateIO::readXml (original);
        if (read.status != StateIO::ReadStatus::ok)
            return false;

        edit (*read.xml);

        juce::MemoryBlock updated;
        // The comparison below is on the bytes writeXml produces from the edited tree, not on the
        // tree itself.
        StateIO::writeXml (*read.xml, updated);

        // Unchanged content is not rewritten: the folder is shared and every pass touches every file.
        if (updated == original)
            return true;

        // replaceFile compares the target with original before renaming, so content written
        // meanwhile by someone else is not overwritten.
        if (replaceFile (file, updated, &original))
            return true;

        // After a refused replacement, unchanged content means the write itself failed, so a retry
        // would not help; changed content means another writer got in, so the next attempt starts
        // from its bytes. After three such attempts the pass gives up.
        juce::MemoryBlock now;
        if (StateIO::loadFile (file, now) != StateIO::ReadStatus::ok || now == original)
            return false; // the write itself failed; the file is as it was
    }
    return false;
}

bool PresetManager::savePreset (const juce::File& file, const juce::MemoryBlock& state)
{
    if (readOnly)
        return false;
    const FolderLock lock (*this);
    // No expected bytes are passed: a save replaces the file whatever it currently holds.
    return lock.acquired() && replaceFile (file, state);
}

//==============================================================================
juce::Array<juce::File> PresetManager::fillTheFileArray (juce::Array<juce::File> files)
{
    // Listing needs no turn: every write replaces a file in one rename.
    if (! presetsFolder.isDirectory())
        return files;

    juce::Array<juce::File> sideFiles;
    // Not recursive: only files directly in the folder that match the pattern, in the order the
    // folder returns them.
    for (const auto& file : presetsFolder.findChildFiles (juce::File::findFiles, false, filePattern()))
    {
        const auto name = file.getFileName();
        if (! isRegularFile (file))
            continue; // a FIFO would block every reader; devices and broken links are no presets

        if (name.startsWith ("."))
        {
            // Side files some file systems leave beside a copied file; a user's own ".Warm" stays.
            if (name.startsWith ("._") && ! file.isSymbolicLink())
                sideFiles.add (file);
            continue;
        }

        files.add (file);
    }

    // Deleting counts as a write, so it needs a writable library and the folder lock; side files
    // that hold valid state are kept, though they are never listed.
    if (! sideFiles.isEmpty() && ! readOnly)
    {
        const FolderLock lock (*this);
        if (lock.acquired())
            for (const auto& file : sideFiles)
                if (! holdsState (file))
                    file.deleteFile();
    }

    return files;
}

juce::Array<juce::File> PresetManager::pushTheDefaultToTop (juce::Array<juce::File> files)
{
    // Only the first Default found is moved, by a swap, so the file that was at position 0 takes
    // the Default's old place; with no Default the list is unchanged.
    for (int p = 0; p < files.size(); ++p)
    {
        if (isDefaultPreset (files.getReference (p)))
        {
            files.swap (0, p);
            break;
        }
    }
    return files;
}

juce::Array<juce::File> PresetManager::sortThePresetsAlphabetically (juce::Array<juce::File> files)
{
    const int n = files.size();
    if (n < 3)
        return files;

    // A bubble sort over positions 1 to n-1: n-2 passes of adjacent swaps are enough to order
    // those n-1 items, and starting j at 2 keeps position 0 out of every comparison.
    for (int pass = 0; pass < n - 2; ++pass)
        for (int j = 2; j < n; ++j)
            if (compareNamesUpper (presetName (files.getReference (j - 1)), presetName (files.getReference (j))) >= 0)
                files.swap (j - 1, j);

    return files;
}

juce::Array<juce::File> PresetManager::parseAndChangeTheIndexNumOFPresets (juce::Array<juce::File> files)
{
    // Held around the whole loop, so every per-file rewrite shares one turn.
    const FolderLock lock (*this);

    for (int i = 0; i < files.size(); ++i)
    {
        // The index text is formatted from a double; only existing entries whose id matches
        // pPresetIndex, in any letter case, are changed.
        const auto indexText = juce::var ((double) i).toString();

        rewriteStateFile (files.getReference (i), [&] (juce::XmlElement& root)
        {
            for (auto* child : root.getChildIterator())
                if (tagIs (*child, Globals::pEXTRATree)
                    && child->getStringAttribute ("id").equalsIgnoreCase (Globals::pPresetIndex))
                    child->setAttribute ("value", indexText);
        });
    }

    return files;
}

juce::Array<juce::File> PresetManager::setPresetNames (juce::Array<juce::File> files)
{
    const FolderLock lock (*this);

    for (const auto& file : files)
    {
        const auto name = presetName (file);

        rewriteStateFile (file, [&] (juce::XmlElement& root)
        {
            bool found = false;

            for (auto* child : root.getChildIterator())
            {
                if (tagIs (*child, Globals::pEXTRATree)
                    && child->getStringAttribute ("id").equalsIgnoreCase (Globals::pPresetName))
                {
                    // The value is set only when it differs; when every entry already matches, the
                    // bytes stay the same and rewriteStateFile skips the file.
                    if (child->getStringAttribute ("value") != name)
                        child->setAttribute ("value", name);
                    found = true;
                }
            }

            if (! found)
            {
                auto* entry = root.createNewChildElement (Globals::pEXTRATree);
                entry->setAttribute ("id", Globals::pPresetName);
                entry->setAttribute ("value", name);
            }
        });
    }

    return files;
}

juce::Array<juce::File> PresetManager::listPresets()
{
    // Default first, the rest by name; the files are only read, never rewritten.
    return sortThePresetsAlphabetically (pushTheDefaultToTop (fillTheFileArray ({})));
}

juce::Array<juce::File> PresetManager::rescan()
{
    // One turn for the whole pass, so the list it numbers is the list on disk.
    const FolderLock lock (*this);
    // The inner passes' locks nest inside this one and report its result, so a lock timeout here
    // makes every rewrite in the pass return false.
    return setPresetNames (parseAndChangeTheIndexNumOFPresets (listPresets()));
}

juce::Array<juce::File> PresetManager::buildLibrary (const std::function<void (juce::MemoryBlock&)>& currentState)
{
    // A read-only library only lists: no Default is created, no factory preset is installed and no
    // entry is renumbered.
    if (readOnly)
        return listPresets();

    // The folder is made before locking, because FolderLock opens a lock file only in an existing
    // folder.
    presetsFolder.createDirectory();
    const FolderLock lock (*this);
    auto files = fillTheFileArray ({});

    // The Default preset is created only under an acquired lock and only when no listed file is
    // one, compared ignoring case.
    if (lock.acquired() && ! std::any_of (files.begin(), files.end(), [] (const juce::File& f) { return isDefaultPreset (f); }))
    {
        juce::MemoryBlock state;
        if (currentState)
            currentState (state);

        const auto defaultFile = presetsFolder.getChildFile (defaultFileName());
        // An empty state from currentState, or no callback at all, creates no Default preset; a
        // Default that fails to write is not added to the list.
        if (! state.isEmpty() && replaceFile (defaultFile, state))
            files.add (defaultFile);
    }

    // After at least one factory preset is installed, the folder is listed again so that the new
    // files are included.
    if (lock.acquired() && installsFactoryPresets.load() && FactoryPresets::installNew (*this) > 0)
        files = fillTheFileArray ({});

    files = sortThePresetsAlphabetically (pushTheDefaultToTop (files));
    return setPresetNames (parseAndChangeTheIndexNumOFPresets (files));
}

juce::MemoryBlock PresetManager::loadStartupState (const std::function<void (juce::MemoryBlock&)>& currentState)
{
    const auto files = buildLibrary (currentState);

    juce::MemoryBlock data;
    // The first preset is the Default when one exists; a file that fails to load gives an empty
    // block, and so does an empty library.
    if (! files.isEmpty() && StateIO::loadFile (files.getFirst(), data) != StateIO::ReadStatus::ok)
        data.reset();
    return data;
}

//==============================================================================
void PresetManager::setDefaultPresetParam (const juce::var& value, const juce::String& id, const juce::String& type)
{
    if (readOnly)
        return;
    const FolderLock lock (*this);

    const auto valueText = value.toString();

    for (const auto& file : fillTheFileArray ({}))
    {
        // Only files named as the Default preset, in any letter case, are rewritten; listing every
        // file still clears stale side files.
        if (! isDefaultPreset (file))
            continue;

        rewriteStateFile (file, [&] (juce::XmlElement& root)
        {
            bool found = false;

            for (auto* child : root.getChildIterator())
            {
                // Unlike the index and name passes, the id here is matched case-sensitively, and
                // every matching entry of the given type gets the value.
                if (tagIs (*child, type) && child->getStringAttribute ("id") == id)
                {
                    child->setAttribute ("value", valueText);
                    found = true;
                }
            }

            // With no match, a new entry is appended, so the Default preset gains the option.
            if (! found)
            {
                auto* entry = root.createNewChildElement (type);
                entry->setAttribute ("id", id);
                entry->setAttribute ("value", valueText);
            }
        });
    }
}

//==============================================================================
juce::Result PresetManager::resolvePreset (const juce::String& nameOrPath, juce::File& result)
{
    result = juce::File();

    if (nameOrPath.isEmpty())
        return juce::Result::fail ("no preset given");

    // getChildFile resolves relative text against the working directory and takes an absolute path
    // as it is; only an existing file, not a folder, counts.
    const auto asPath = juce::File::getCurrentWorkingDirectory().getChildFile (nameOrPath);
    if (asPath.existsAsFile())
    {
        result = asPath;
        return juce::Result::ok();
    }

    const auto list = listPresets();
    // When the text ends with the preset extension in any case, its last NumOfCharsToDrop
    // characters are removed, the same cut presetName makes, before names are compared.
    const auto wanted = nameOrPath.endsWithIgnoreCase (Globals::PresetExtention)
                            ? nameOrPath.dropLastCharacters (Globals::NumOfCharsToDrop)
                            : nameOrPath;

    // Exact matches are tried over the whole list first, so a case-insensitive match wins only
    // when no exact one exists.
    for (const auto& file : list)
        if (presetName (file) == wanted)
            return result = file, juce::Result::ok();

    for (const auto& file : list)
        if (presetName (file).equalsIgnoreCase (wanted))
            return result = file, juce::Result::ok();

    return juce::Result::fail ("no preset named \"" + nameOrPath + "\" in " + presetsFolder.getFullPathName());
}

juce::String PresetManager::formatPresetList (const juce::Array<juce::File>& list)
{
    juce::String out;
    for (int i = 0; i < list.size(); ++i)
        out << juce::String (i).paddedLeft (' ', 3) << "  " << presetName (list.getReference (i)) << "\n";
    return out;
}

std::vector<PresetManager::SkippedFile> PresetManager::findSkippedFiles()
{
    std::vector<SkippedFile> skipped;
    if (! presetsFolder.isDirectory())
        return skipped;

    auto files = presetsFolder.findChildFiles (juce::File::findFiles, false, filePattern());
    // Sorted by path, so the report has a stable order unlike folder order.
    files.sort();

    for (const auto& file : files)
    {
        if (file.getFileName().startsWith ("."))
            continue; // hidden: never listed, so never skipped either

        // Files that are not regular are reported with their kind and never loaded, so a FIFO
        // cannot block the scan.
        if (! isRegularFile (file))
        {
            skipped.push_back ({ file, describeFileType (file) });
            continue;
        }

        juce::MemoryBlock data;
        // Each file is loaded and parsed as the passes would do it; the reason from the first
        // failing step is reported, and files that pass are left out.
        if (const auto status = StateIO::loadFile (file, data); status != StateIO::ReadStatus::ok)
        {
            skipped.push_back ({ file, StateIO::describe (status) });
            continue;
        }
        if (const auto read = StateIO::readXml (data); read.status != StateIO::ReadStatus::ok)
            skipped.push_back ({ file, read.explain() });
    }
    return skipped;
}
