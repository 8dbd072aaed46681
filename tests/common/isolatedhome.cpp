// Linked into every test executable: before main runs, the test gets a home of
// its own, made afresh for this run and removed when it ends. HOME, the XDG
// folders (settings, the journal of changes, the trash, the cache) and TMPDIR
// all point inside it, so two tests, or two copies of the whole suite run side
// by side from the same build folder, never meet in a file: not in the journal,
// not in the settings, not under a fixed name in the temporary folder. Child
// processes (melvarin-cli, the program on a test display) inherit it.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class TIsolatedHome {
  public:
    TIsolatedHome() {
        const char* Base = std::getenv("TMPDIR");
        std::string Template = std::string(Base && *Base ? Base : "/tmp") + "/melvarin-test.XXXXXX";
        if (!::mkdtemp(Template.data())) {
            std::perror("isolated test home");
            std::abort();
        }
        Root = Template;
        // Open to others as /tmp is: tests that run a step as an unprivileged
        // user (a folder it cannot read, a child process as nobody) reach their
        // files through it. The runtime folder stays private, as the XDG rules ask.
        ::chmod(Root.c_str(), 0755);
        for (const char* Sub : {"/config", "/data", "/cache"}) {
            ::mkdir((Root + Sub).c_str(), 0755);
        }
        ::mkdir((Root + "/tmp").c_str(), 0777);
        ::chmod((Root + "/tmp").c_str(), 01777);
        ::mkdir((Root + "/runtime").c_str(), 0700);
        ::setenv("HOME", Root.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (Root + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (Root + "/data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (Root + "/cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (Root + "/runtime").c_str(), 1);
        ::setenv("TMPDIR", (Root + "/tmp").c_str(), 1);
    }
    ~TIsolatedHome() {
        // A test may leave a folder read-only behind; give the owner's bits back
        // so that everything below can be removed.
        std::error_code Ignored;
        namespace fs = std::filesystem;
        for (auto It = fs::recursive_directory_iterator(
                 Root, fs::directory_options::skip_permission_denied, Ignored);
             It != fs::recursive_directory_iterator(); It.increment(Ignored)) {
            if (It->is_directory(Ignored) && !It->is_symlink(Ignored)) {
                fs::permissions(It->path(), fs::perms::owner_all, fs::perm_options::add, Ignored);
            }
        }
        fs::remove_all(Root, Ignored);
    }

  private:
    std::string Root;
};

const TIsolatedHome Home;

}  // namespace
