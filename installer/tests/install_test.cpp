// Installing into a temporary folder under a temporary HOME: the tree, the safe copies,
// the version decisions, the disk prompt, errors, cancelling, and the desktop files.
#include <gtest/gtest.h>

#include <deque>
#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>

#include "core/desktop.h"
#include "core/install.h"
#include "dist_fixture.h"

using namespace setup;
using namespace setup_test;

namespace {

// Plays the person in front of the installer. An ask method records its question, then takes the
// front of its answer queue. With an empty queue it falls back to a fixed answer: Skip for a
// conflict or a file in use, Abort for an error, no disk for a disk prompt. A test therefore
// scripts just the answers it cares about, and an unexpected question shows up in the recorded
// lists.
class ScriptedUi : public InstallUi {
public:
    std::vector<std::string> steps, items, conflicts, errors, disks, inUse;
    std::deque<InUse> inUseAnswers;
    int position = 0, range = 0;
    std::deque<Conflict> conflictAnswers;
    std::deque<Error> errorAnswers;
    std::deque<std::optional<std::string>> diskAnswers;
    // A negative value switches cancelling off, so a test that does not set it is not interrupted.
    int cancelAfter = -1; // files before Cancel is pressed
    int polls = 0;

    void setStep(const std::string &t) override { steps.push_back(t); }
    void setItem(const std::string &t) override { items.push_back(t); }
    void setMeter(int p, int r) override
    {
        position = p;
        range = r;
    }
    // The answer counts polls, not files. With cancelAfter = 2 the polls numbered 0 and 1 get
    // false, and the third and later ones get true. While cancelAfter is negative the && stops
    // early and polls stays at 0.
    bool cancelRequested() override { return cancelAfter >= 0 && polls++ >= cancelAfter; }
    std::optional<std::string> askDisk(const std::string &label, const std::string &) override
    {
        disks.push_back(label);
        // The answer is copied out before pop_front, which destroys the queue's front element.
        auto a = diskAnswers.empty() ? std::nullopt : diskAnswers.front();
        if (!diskAnswers.empty())
            diskAnswers.pop_front();
        return a;
    }
    Conflict askConflict(const std::string &file, const char *reason) override
    {
        conflicts.push_back(file + ": " + reason);
        auto a = conflictAnswers.empty() ? Conflict::Skip : conflictAnswers.front();
        if (!conflictAnswers.empty())
            conflictAnswers.pop_front();
        return a;
    }
    InUse askInUse(const std::string &file) override
    {
        inUse.push_back(file);
        auto a = inUseAnswers.empty() ? InUse::Skip : inUseAnswers.front();
        if (!inUseAnswers.empty())
            inUseAnswers.pop_front();
        return a;
    }
    Error askError(const std::string &message) override
    {
        errors.push_back(message);
        auto a = errorAnswers.empty() ? Error::Abort : errorAnswers.front();
        if (!errorAnswers.empty())
            errorAnswers.pop_front();
        return a;
    }
};

// EXPECT is used because gtest's ASSERT macros need a function returning void. An unreadable
// description is reported as a failure, and the empty SetupInf lets the caller go on without
// dereferencing an empty optional.
SetupInf load(const Dist &d)
{
    auto inf = ReadSetupInf(d.disk.string());
    EXPECT_TRUE(inf);
    return inf ? *inf : SetupInf{};
}

// The description, with the destination's directory tree made.
SetupInf loadWithTree(const Dist &d)
{
    // The tree is made with a ScriptedUi of its own, so its steps and meter values do not mix with
    // what the calling test records during InstallFiles.
    const SetupInf inf = load(d);
    ScriptedUi ui;
    std::string failed;
    EXPECT_EQ(CreateDirectoryTree(inf, d.dest.string(), ui, &failed), StepResult::Done);
    return inf;
}

TEST(Install, TheTreeTheFilesAndTheMenuEntries)
{
    Dist d("whole");
    const SetupInf inf = load(d);
    ScriptedUi ui;
    std::string failed;
    // The copying below writes into these directories, so a failure here ends the test at once.
    ASSERT_EQ(CreateDirectoryTree(inf, d.dest.string(), ui, &failed), StepResult::Done);
    EXPECT_EQ(ui.range, 5) << "one step per subdirectory and one for the chosen directory";
    for (const char *sub : {"help", "icons", "desktop"})
        EXPECT_TRUE(fs::is_directory(d.dest / sub)) << sub;

    // InstallFiles takes the source root by reference and may replace it when the user names
    // another disk, so it has to be a modifiable string and not a temporary.
    std::string source = d.disk.string();
    ASSERT_EQ(InstallFiles(inf, source, d.dest.string(), ui), StepResult::Done);
    EXPECT_EQ(ui.steps.back(), "Copying files...");
    // Position and range are compared separately, so the meter must really end full, at 7 of 7.
    EXPECT_EQ(ui.position, 7);
    EXPECT_EQ(ui.range, 7);
    EXPECT_EQ(readAll(d.dest / "quaverly"), readAll(d.disk / "bin" / "quaverly"));
    EXPECT_EQ(readAll(d.dest / "help" / "quickstart.html"), readAll(d.disk / "help" / "quickstart.html"));
    // The mode is checked apart from the contents, since a copy can match byte for byte and still
    // have lost its execute bit.
    struct stat st {};
    ASSERT_EQ(::stat((d.dest / "qvlyplay").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR) << "programs stay executable";
    EXPECT_TRUE(ui.conflicts.empty());
    EXPECT_FALSE(anyTemporaryFile(d.root));

    // The folders come from the environment at the moment of this call, so Dist has to exist
    // first. The check on dataHome shows that the entries below go under the temporary home.
    const DesktopFolders folders = DesktopFolders::fromEnvironment();
    EXPECT_EQ(folders.dataHome, (d.home / ".local/share").string());
    ASSERT_TRUE(CreateGroup(inf, folders));
    for (const MenuItem &item : inf.menuItems)
        ASSERT_TRUE(AddItem(item, inf, d.dest.string(), folders)) << item.title;
    const fs::path data = d.home / ".local/share";
    // The group consists of two files: the .directory file holds the title people see, and the
    // .menu file collects entries by the category X-quaverly. The program's entry must carry the
    // same category, as checked below, or it would not appear in the group.
    EXPECT_NE(readAll(data / "desktop-directories/quaverly.directory").find("Name=Quaverly"), std::string::npos);
    EXPECT_NE(readAll(d.home / ".config/menus/applications-merged/quaverly.menu").find("<Category>X-quaverly</Category>"),
              std::string::npos);
    const std::string entry = readAll(data / "applications/quaverly-quaverly.desktop");
    // A plain path is not quoted: simple launchers split Exec at spaces and keep quotes.
    EXPECT_NE(entry.find("Exec=" + (d.dest / "quaverly").string() + " %f\n"), std::string::npos) << entry;
    // The searched text runs to the line feed, so a longer value that merely starts the same way
    // does not match.
    EXPECT_NE(entry.find("MimeType=audio/midi;\n"), std::string::npos);
    EXPECT_NE(entry.find("Icon=quaverly\n"), std::string::npos);
    EXPECT_NE(entry.find("Categories=AudioVideo;Audio;Midi;X-quaverly;\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(data / "icons/hicolor/scalable/apps/quaverly.svg"));
    EXPECT_TRUE(fs::exists(data / "mime/packages/quaverly-quaverly.xml"));
    const std::string player = readAll(data / "applications/quaverly-qvlyplay.desktop");
    EXPECT_NE(player.find("Name=Quaverly Player\n"), std::string::npos) << "a program without a template";
    // This Exec line ends right after the path, without the %f that the entry for quaverly has, so
    // no file name is handed to the player.
    EXPECT_NE(player.find("Exec=" + (d.dest / "qvlyplay").string() + "\n"), std::string::npos) << player;
}

TEST(Install, DesktopEntriesQuoteThePathAndHonourXdgDataHome)
{
    Dist d("quote");
    // The folder name contains a space, so the variable's value must be taken whole.
    const fs::path data = d.root / "xdg data";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    const DesktopFolders folders = DesktopFolders::fromEnvironment();
    EXPECT_EQ(folders.dataHome, data.string());
    // The XDG rules accept absolute paths here. The relative value set above is dropped and the
    // default under HOME takes its place.
    EXPECT_EQ(folders.configHome, (d.home / ".config").string()) << "a relative XDG folder does not count";
    SetupInf inf = load(d);
    // One path with the characters that need care in an Exec line: a space, a dollar sign, double
    // quotes and a percent sign.
    const std::string dest = (d.root / "my $HOME \"songs\" 100%").string();
    fs::create_directories(dest);
    // Just the empty destination directory exists at this point: no file has been copied into it
    // and CreateGroup has not run. AddItem must still write the entry.
    ASSERT_TRUE(AddItem({"Quaverly", "quaverly", 0}, inf, dest, folders));
    const std::string entry = readAll(data / "applications/quaverly-quaverly.desktop");
    EXPECT_NE(entry.find("my \\\\$HOME \\\\\"songs\\\\\" 100%%/quaverly\"\n"), std::string::npos) << entry;
}

TEST(Install, VersionDecisions)
{
    using V = std::optional<VersionStamp>;
    // v1 and v1b differ in the last of the four numbers alone, which proves that the comparison
    // reaches it. The stamp named other has the same numbers as v2 under a different name.
    const V v1{{"quaverly", {0, 1, 0, 0}}}, v2{{"quaverly", {0, 2, 0, 0}}}, v1b{{"quaverly", {0, 1, 0, 7}}},
        other{{"tonewire", {0, 2, 0, 0}}};
    // The flag present separates two situations that both have no existing stamp: no file at all,
    // and a file that carries none. With a stamped source the first gives Install and the second
    // DifferentTypes.
    struct Case {
        V source, existing;
        bool present;
        VersionDecision expected;
    };
    const Case cases[] = {
        {v1, std::nullopt, false, VersionDecision::Install},
        {v2, v1, true, VersionDecision::Install},
        {v1, v1, true, VersionDecision::Install},
        {v1, v2, true, VersionDecision::Older},
        {v1, v1b, true, VersionDecision::Older},
        {v2, other, true, VersionDecision::Mismatch},
        {v2, std::nullopt, true, VersionDecision::DifferentTypes},
        {std::nullopt, v2, true, VersionDecision::DifferentTypes},
        {std::nullopt, std::nullopt, true, VersionDecision::Install},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecideVersion(c.source, c.existing, c.present), c.expected);
    EXPECT_STREQ(ConflictReason(VersionDecision::Older), "The file being installed is older than the existing file.");
}

TEST(Install, ANewerInstalledVersionIsNeverReplacedWithoutAsking)
{
    Dist d("older");
    const SetupInf inf = loadWithTree(d);
    // This version has to stay above the one of the program on the disk, otherwise the question
    // would not be about an older file.
    const std::string newer = programBytes("quaverly", {1, 0, 0, 0});
    for (auto answer : {InstallUi::Conflict::Skip, InstallUi::Conflict::Install, InstallUi::Conflict::Abort}) {
        // Both files are put back on each pass, because the Install answer overwrites quaverly and
        // a finished run creates qvlyplay. Whether qvlyplay exists afterwards then tells if the
        // run went past the conflict.
        writeFile(d.dest / "quaverly", newer);
        fs::remove(d.dest / "qvlyplay");
        ScriptedUi ui;
        ui.conflictAnswers = {answer};
        std::string source = d.disk.string();
        const StepResult result = InstallFiles(inf, source, d.dest.string(), ui);
        // ASSERT protects the access to element 0 on the next line.
        ASSERT_EQ(ui.conflicts.size(), 1u);
        EXPECT_EQ(ui.conflicts[0], "quaverly: The file being installed is older than the existing file.");
        if (answer == InstallUi::Conflict::Skip) {
            EXPECT_EQ(result, StepResult::Done);
            EXPECT_EQ(readAll(d.dest / "quaverly"), newer);
            EXPECT_TRUE(fs::exists(d.dest / "qvlyplay")) << "the other files are installed";
        } else if (answer == InstallUi::Conflict::Install) {
            EXPECT_EQ(result, StepResult::Done);
            EXPECT_EQ(readAll(d.dest / "quaverly"), readAll(d.disk / "bin" / "quaverly"));
        } else {
            // Abort at a conflict counts as the user's own decision and gives Cancelled, whereas
            // Abort at a copy error gives Failed.
            EXPECT_EQ(result, StepResult::Cancelled);
            EXPECT_EQ(readAll(d.dest / "quaverly"), newer);
            EXPECT_FALSE(fs::exists(d.dest / "qvlyplay")) << "aborting stops before the next file";
        }
    }
}

TEST(Install, AMissingSourceAsksForTheDiskAndFollowsTheNewRoot)
{
    Dist d("disk");
    const SetupInf inf = loadWithTree(d);
    const fs::path moved = d.root / "elsewhere";
    // The description was read before the move, so the first thing to miss the disk is the copying
    // itself.
    fs::rename(d.disk, moved);
    ScriptedUi ui;
    // One answer is scripted on purpose. A second prompt would get no disk and cancel the run, so
    // Done proves that the new root was kept for the remaining files.
    ui.diskAnswers = {moved.string()};
    std::string source = d.disk.string();
    EXPECT_EQ(InstallFiles(inf, source, d.dest.string(), ui), StepResult::Done);
    EXPECT_EQ(ui.disks, std::vector<std::string>{"Quaverly Disk 1"}) << "asked once, then the new root serves";
    // The new root is handed back through the reference, so the caller also sees where the disk
    // now is.
    EXPECT_EQ(source, moved.string());

    // With no scripted answer askDisk returns an empty optional, which is how the user declines to
    // name a disk.
    ScriptedUi cancelling;
    std::string gone = (d.root / "nowhere").string();
    EXPECT_EQ(InstallFiles(inf, gone, d.dest.string(), cancelling), StepResult::Cancelled);
}

TEST(Install, ACopyThatFailsLeavesNothingHalfWritten)
{
    Dist d("fail");
    const SetupInf inf = loadWithTree(d);
    // A directory where the program should go: the finished copy cannot take its place.
    fs::create_directories(d.dest / "quaverly" / "inside");
    ScriptedUi ui;
    // The default answer Skip would pass over the file, and the failing rename would not be
    // reached.
    ui.conflictAnswers = {InstallUi::Conflict::Install}; // a directory is not a program
    // Retry runs into the same obstacle and gives the second message, then Ignore gives up on this
    // file. The conflict is not asked about again on Retry: a second question would have been
    // answered with Skip, and the second error would be missing.
    ui.errorAnswers = {InstallUi::Error::Retry, InstallUi::Error::Ignore};
    std::string source = d.disk.string();
    EXPECT_EQ(InstallFiles(inf, source, d.dest.string(), ui), StepResult::Done);
    EXPECT_EQ(ui.errors, (std::vector<std::string>{"The temporary file cannot be renamed.",
                                                   "The temporary file cannot be renamed."}));
    EXPECT_TRUE(fs::is_directory(d.dest / "quaverly"));
    EXPECT_TRUE(fs::exists(d.dest / "qvlyplay")) << "Ignore goes on with the next file";
    EXPECT_FALSE(anyTemporaryFile(d.root));

    // The error queue is empty here, so the first error gets Abort and the result is Failed rather
    // than Cancelled.
    ScriptedUi aborting;
    aborting.conflictAnswers = {InstallUi::Conflict::Install};
    source = d.disk.string();
    EXPECT_EQ(InstallFiles(inf, source, d.dest.string(), aborting), StepResult::Failed);
}

TEST(Install, CancellingStopsBetweenFilesWithEveryCopiedFileWhole)
{
    Dist d("cancel");
    const SetupInf inf = load(d);
    std::string failed;
    ScriptedUi tree;
    ASSERT_EQ(CreateDirectoryTree(inf, d.dest.string(), tree, &failed), StepResult::Done);
    // This leftover must be gone at the end although the run is cancelled, so clearing old
    // temporary files cannot wait for a complete installation.
    writeFile(d.dest / "quaverly.qvsetup-a1B2c3", "half a program from a run that was killed");
    ScriptedUi ui;
    // Two files get through, quaverly and qvlyplay, and the third poll stops the run before
    // libtonewire.so is put in place.
    ui.cancelAfter = 2;
    std::string source = d.disk.string();
    EXPECT_EQ(InstallFiles(inf, source, d.dest.string(), ui), StepResult::Cancelled);
    EXPECT_EQ(readAll(d.dest / "quaverly"), readAll(d.disk / "bin" / "quaverly"));
    EXPECT_EQ(readAll(d.dest / "qvlyplay"), readAll(d.disk / "bin" / "qvlyplay"));
    EXPECT_FALSE(fs::exists(d.dest / "libtonewire.so"));
    EXPECT_FALSE(anyTemporaryFile(d.root));
}

TEST(Install, ADirectoryThatCannotBeMadeIsNamed)
{
    Dist d("nodir");
    const SetupInf inf = load(d);
    // A path below a regular file cannot become a directory, whatever rights the tests run with.
    // Removing write permission would not stop a test run as root.
    writeFile(d.root / "plain-file", "x");
    ScriptedUi ui;
    std::string failed;
    const std::string dest = (d.root / "plain-file" / "Quaverly").string();
    EXPECT_EQ(CreateDirectoryTree(inf, dest, ui, &failed), StepResult::Failed);
    // The path comes back through the last argument, so the caller can put it into the message, as
    // Format does below.
    EXPECT_EQ(failed, dest);
    EXPECT_EQ(Format(text::kCannotCreateDir, failed),
              "The " + dest + " directory cannot be created. Enter another directory or try another drive.");
}

TEST(Install, DirectoriesAreExpandedAndFreeSpaceIsTheFileSystems)
{
    Dist d("expand");
    EXPECT_EQ(ExpandDirectory("~/Quaverly"), (d.home / "Quaverly").string());
    // The a/.. cancels out and the trailing slash is dropped, leaving the home folder followed by
    // /b.
    EXPECT_EQ(ExpandDirectory("$HOME/a/../b/"), (d.home / "b").string());
    EXPECT_EQ(ExpandDirectory("${HOME}/c"), (d.home / "c").string());
    // A relative path is taken from the current directory, not from HOME.
    EXPECT_EQ(ExpandDirectory("rel"), (fs::current_path() / "rel").string());

    // The destination usually does not exist yet when its space is checked, so a missing path must
    // still get an answer.
    const auto free = FreeSpaceOf((d.home / "not/yet/made").string());
    ASSERT_TRUE(free) << "the nearest existing folder answers";
    EXPECT_GT(free->kilobytes, 0u);
    EXPECT_FALSE(free->mountPoint.empty());
    EXPECT_EQ(LowSpaceMessage({1234, "/data"}, 5678),
              "Drive /data: contains 1234K of free disk space. Quaverly requires a minimum of 5678K. Please select "
              "another drive.");
}

TEST(Install, ReadsTheStampsTheBuildPutsIntoEveryProgramAndLibrary)
{
    // The first name is the file, the second the name expected in its stamp. Libraries are stamped
    // without prefix and ending: libtonewire.so carries tonewire.
    const std::pair<const char *, const char *> files[] = {
        {"quaverly", "quaverly"},         {"qvlyplay", "qvlyplay"},       {"tonehost", "tonehost"},
        {"libtonewire.so", "tonewire"},   {"libqvlylib.so", "qvlylib"},   {"libplatform.so", "platform"},
    };
    for (const auto &[file, name] : files) {
        // These are the programs and libraries in the build folder, so they have to be built
        // before this test runs.
        const auto stamp = ReadVersionStamp(std::string(QV_BIN_DIR) + "/" + file);
        ASSERT_TRUE(stamp) << file;
        EXPECT_EQ(stamp->name, name);
        // The four numbers are joined with dots to compare them with the build's version text.
        // Four ints of at most 11 characters, three dots and the end mark need 48 bytes, so 64 are
        // enough.
        char text[64];
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", stamp->version[0], stamp->version[1], stamp->version[2],
                      stamp->version[3]);
        EXPECT_STREQ(text, QV_VERSION) << file;
    }
    EXPECT_FALSE(FindVersionStamp("QVLY-STAMP:broken")) << "a stamp without its version";
    EXPECT_FALSE(ReadVersionStamp("/nonexistent/file"));
}

TEST(Install, AFileInUseIsLeftAloneUnlessTheNewOneIsNewerAndTheUserSaysSo)
{
    Dist d("inuse");
    const SetupInf inf = loadWithTree(d);
    // A running program whose file is the installed "quaverly".
    fs::copy_file("/bin/sleep", d.dest / "quaverly", fs::copy_options::overwrite_existing);
    // The child turns into the copied program, which sleeps for 30 seconds and then ends by
    // itself, even if a failed assertion leaves this test early.
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl((d.dest / "quaverly").c_str(), "quaverly", "30", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    // A failed fork returns -1, and kill with -1 would signal every process this user may signal,
    // so the test must stop here.
    ASSERT_GT(child, 0);
    // The file is not in use until the child has reached execl. The loop waits for that at most
    // 200 times 10 ms, about two seconds, and the assertion after it turns a timeout into a
    // failure.
    for (int i = 0; i < 200 && !FileInUse((d.dest / "quaverly").string()); ++i)
        ::usleep(10000);
    ASSERT_TRUE(FileInUse((d.dest / "quaverly").string()));
    EXPECT_FALSE(FileInUse((d.disk / "bin" / "quaverly").string()));
    const std::string running = readAll(d.dest / "quaverly");
    const auto now = fs::last_write_time(d.dest / "quaverly");

    // For a file in use the modification times decide. They are set an hour to either side of the
    // installed file's own time, so the outcome does not depend on when the files were made.
    fs::last_write_time(d.disk / "bin" / "quaverly", now - std::chrono::hours(1));
    ScriptedUi older;
    std::string source = d.disk.string();
    EXPECT_EQ(InstallFiles(inf, source, d.dest.string(), older), StepResult::Done);
    EXPECT_TRUE(older.inUse.empty()) << "a file not newer than the one in use is skipped without asking";
    // The copied sleep program has no version stamp, so the version rules would have asked about
    // different types. No conflict means that the file was skipped before they applied.
    EXPECT_TRUE(older.conflicts.empty());
    EXPECT_EQ(readAll(d.dest / "quaverly"), running);

    fs::last_write_time(d.disk / "bin" / "quaverly", now + std::chrono::hours(1));
    ScriptedUi newer;
    // Retry checks again, finds the child still running and asks a second time. Skip then leaves
    // the file as it is, hence two entries with the same name.
    newer.inUseAnswers = {InstallUi::InUse::Retry, InstallUi::InUse::Skip};
    EXPECT_EQ(InstallFiles(inf, source, d.dest.string(), newer), StepResult::Done);
    EXPECT_EQ(newer.inUse, (std::vector<std::string>{"quaverly", "quaverly"})) << "Retry asks again while it runs";
    EXPECT_EQ(readAll(d.dest / "quaverly"), running);

    ScriptedUi aborting;
    // Abort ends the whole run with Cancelled, just as it does at a version conflict.
    aborting.inUseAnswers = {InstallUi::InUse::Abort};
    EXPECT_EQ(InstallFiles(inf, source, d.dest.string(), aborting), StepResult::Cancelled);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // waitpid has returned, so the child is gone and no longer holds its file. Directly after the
    // kill the file could still have counted as in use.
    EXPECT_FALSE(FileInUse((d.dest / "quaverly").string()));
}

// The distribution folder that make dist lays out from the built suite installs whole.
TEST(Install, TheDistributionFolderOfTheBuildInstalls)
{
    Dist d("dist");
    const fs::path out = d.root / "made";
    // The paths are quoted so that spaces in them do not split the command. Normal output is
    // discarded, while error messages still reach the test log.
    const std::string command = std::string("\"") + QV_CMAKE + "\" -DBIN_DIR=\"" + QV_BIN_DIR + "\" -DSOURCE_DIR=\"" +
                                QV_SOURCE_DIR + "\" -DOUT_DIR=\"" + out.string() + "\" -P \"" + QV_SOURCE_DIR +
                                "/installer/make_dist.cmake\" > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const fs::path disk = out / "disk1";
    ASSERT_TRUE(fs::exists(disk / "setup"));
    const auto inf = ReadSetupInf(disk.string());
    ASSERT_TRUE(inf) << "SETUP.INF of make dist is valid";
    EXPECT_EQ(inf->menuItems.size(), 2u);
    ScriptedUi ui;
    std::string failed;
    ASSERT_EQ(CreateDirectoryTree(*inf, d.dest.string(), ui, &failed), StepResult::Done);
    std::string source = disk.string();
    ASSERT_EQ(InstallFiles(*inf, source, d.dest.string(), ui), StepResult::Done);
    EXPECT_TRUE(ui.conflicts.empty());
    EXPECT_TRUE(ui.errors.empty());
    for (const char *file : {"quaverly", "qvlyplay", "tonehost", "libtonewire.so", "libqvlylib.so", "libplatform.so",
                             "help/quickstart.html", "icons/quaverly.svg", "desktop/quaverly.desktop"})
        EXPECT_TRUE(fs::exists(d.dest / file)) << file;
    EXPECT_EQ(ReadVersionStamp((d.dest / "quaverly").string())->name, "quaverly");

    // Installing the same version again asks nothing.
    ScriptedUi again;
    source = disk.string();
    // Same name and same numbers decide for Install, and so do two files without stamps, so the
    // files are replaced silently.
    EXPECT_EQ(InstallFiles(*inf, source, d.dest.string(), again), StepResult::Done);
    EXPECT_TRUE(again.conflicts.empty());
}

TEST(Install, OnlyOneInstallerAtATime)
{
    Dist d("single");
    // A runtime folder inside the test's own tree keeps the lock apart from an installer that may
    // be running on this machine.
    const std::string runtime = (d.root / "run").string();
    fs::create_directories(runtime);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    {
        // Both objects live in one process, so the lock has to conflict even there, which record
        // locks set with fcntl would not do. The closing brace ends them both before the next one
        // tries.
        SingleInstance first;
        ASSERT_TRUE(first.acquired());
        SingleInstance second;
        EXPECT_FALSE(second.acquired());
    }
    SingleInstance again;
    EXPECT_TRUE(again.acquired()) << "the lock ends with the first installer";
}

} // namespace
