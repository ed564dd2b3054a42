/*
 * Runs the volumes command inside a private mount namespace in which the test mounts its own tmpfs
 * volumes under /Volumes, then checks the JSON and text listings for each. volumeObject cuts one
 * volume's object out of the JSON text, and a CleanUp guard unmounts and deletes what the test
 * made on every way out, including a failed assertion.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/cli/ToolRun.h"

namespace fs = std::filesystem;

namespace {

// The flat JSON object of the volume mounted at `mountPoint`; empty when it is not listed.
std::string volumeObject(const std::string& json, const std::string& mountPoint) {
    // Relies on each volume object being flat: the nearest '{' before the mount point and the
    // first '}' after it bound the object, returned without its closing brace.
    const std::size_t at = json.find("\"mountPoint\": \"" + mountPoint + "\"");
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t begin = json.rfind('{', at);
    return json.substr(begin, json.find('}', at) - begin);
}

// Under "/Volumes", in a private mount namespace the tool inherits: a plain tmpfs volume, a
// Time Machine one holding a system, and a folder left behind by a volume that went away.
TEST(VolumesCommand, ListsEachVolumeWithTheWizardsFactsAndTheGhostFolders) {
    std::string why;
    if (!testsupport::enterPrivateMountNamespace(&why) || !fs::is_directory("/Volumes")) {
        GTEST_SKIP() << "needs root, a private mount namespace and /Volumes: " << why;
    }
    // The process id in each name keeps concurrent runs from using the same folders in /Volumes.
    const std::string suffix = std::to_string(::getpid());
    const std::string plain = "/Volumes/OstrelCliPlain" + suffix;
    const std::string machine = "/Volumes/OstrelCliTM" + suffix;
    const std::string ghost = "/Volumes/OstrelCliGhost" + suffix;
    struct CleanUp {
        std::vector<std::string> paths;
        ~CleanUp() {
            std::error_code ignored;
            for (const std::string& p : paths) {
                ::umount2(p.c_str(), MNT_DETACH);
                fs::remove_all(p, ignored);
            }
        }
    } cleanUp{{plain, machine, ghost}};
    for (const std::string& p : cleanUp.paths) {
        fs::create_directories(p);
    }
    // An empty 8m tmpfs reports 8388608 bytes both free and total, which the JSON facts and the
    // 8.4 MB text line below expect.
    ASSERT_EQ(::mount("tmpfs", plain.c_str(), "tmpfs", 0, "size=8m"), 0);
    ASSERT_EQ(::mount("tmpfs", machine.c_str(), "tmpfs", 0, "size=4m"), 0);
    // The test expects this folder to mark the volume as Time Machine, and the ProductVersion in
    // the plist below to be its system version.
    fs::create_directories(machine + "/Backups.backupdb");
    fs::create_directories(machine + "/System/Library/CoreServices");
    std::ofstream(machine + "/System/Library/CoreServices/SystemVersion.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>ProductVersion</key>"
           "<string>10.6.8</string></dict></plist>";

    // The child inherits this process's mount namespace, so it sees the tmpfs mounts.
    const clitest::ToolRun json = clitest::runTool({"volumes", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(volumeObject(json.out, "/").find("\"destination\": false"), std::string::npos)
        << "the start-up volume is no destination";
    const std::string p = volumeObject(json.out, plain);
    // The last fact also checks that source is directly followed by destination at this
    // indentation.
    for (const char* fact :
         {"\"fileSystem\": \"tmpfs\"", "\"fullPosixMetadata\": true", "\"network\": false",
          "\"timeMachine\": false", "\"systemVersion\": null", "\"freeBytes\": 8388608",
          "\"totalBytes\": 8388608", "\"source\": true,\n      \"destination\": true"}) {
        EXPECT_NE(p.find(fact), std::string::npos) << fact << " in " << json.out;
    }
    // A Time Machine disk is listed with its label, and can be chosen on neither side.
    const std::string m = volumeObject(json.out, machine);
    for (const char* fact :
         {"(Time Machine volume)", "\"timeMachine\": true", "\"systemVersion\": \"10.6.8\"",
          "\"source\": false,\n      \"destination\": false"}) {
        EXPECT_NE(m.find(fact), std::string::npos) << fact << " in " << json.out;
    }
    EXPECT_TRUE(volumeObject(json.out, ghost).empty()) << "a ghost folder is no volume";
    // Searching from the ghostFolders key makes sure the path is found in that list rather than
    // elsewhere.
    EXPECT_NE(json.out.find("\"" + ghost + "\"", json.out.find("\"ghostFolders\": [")),
              std::string::npos)
        << json.out;

    const std::string text = clitest::runTool({"volumes"}).out;
    for (const std::string& line : std::vector<std::string>{
             "  OstrelCliTM" + suffix + " (can't start a system) (Time Machine volume)\n",
             "    Mount point           " + plain + "\n", "    System version        10.6.8\n",
             "    Total                 8.4 MB (8388608 bytes)\n",
             "    Can be chosen as      neither (listed, disabled)\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
    }
    EXPECT_NE(text.find("\n  " + ghost + "\n", text.find("Ghost folders in /Volumes: ")),
              std::string::npos)
        << text;
}

}  // namespace
