#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/services/FileAssociation.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program a desktop runs for an Exec value: the value's string escapes undone, then the first
// argument unquoted, then "%%" taken as '%'. Written from the desktop-entry rules, to check that
// what we write means the path we gave.
std::optional<std::string> ProgramOfExec(const std::string& value)
{
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            unescaped.push_back(value[i]);
            continue;
        }
        if (++i == value.size())
            return std::nullopt;
        const char c = value[i];
        unescaped.push_back(c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c);
    }
    if (unescaped.empty() || unescaped.front() != '"')
        return std::nullopt;
    std::string program;
    std::size_t i = 1;
    for (; i < unescaped.size() && unescaped[i] != '"'; ++i) {
        char c = unescaped[i];
        if (c == '\\') {
            c = unescaped[++i];
            if (c != '"' && c != '`' && c != '$' && c != '\\')
                return std::nullopt;
        } else if (c == '"' || c == '`' || c == '$') {
            return std::nullopt;  // a reserved character left unescaped
        } else if (c == '%') {
            if (unescaped[++i] != '%')
                return std::nullopt;  // a field code inside the program's path
        }
        program.push_back(c);
    }
    if (i >= unescaped.size() || unescaped.substr(i) != "\" %f")
        return std::nullopt;
    return program;
}

class FileAssociation : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "pf-xdg-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        data_ = root_ / "share";
    }
    void TearDown() override { fs::remove_all(root_); }

    pf::AssociationResult Register(const std::string& program)
    {
        return pf::RegisterDocumentType(data_, program, [this](const std::string& tool, const std::string& argument) {
            tools_.push_back(tool + " " + argument);
        });
    }
    fs::path Desktop() const { return data_ / "applications" / "pebblefuzz.desktop"; }
    fs::path Mime() const { return data_ / "mime" / "packages" / "pebblefuzz.xml"; }

    fs::path root_;
    fs::path data_;
    std::vector<std::string> tools_;
};

TEST_F(FileAssociation, WrittenOnceAndOnlyWhenItDiffers)
{
    ASSERT_EQ(Register("/opt/pebblefuzz/pebblefuzz"), pf::AssociationResult::Written);
    EXPECT_EQ(Read(Desktop()), "[Desktop Entry]\n"
                               "Type=Application\n"
                               "Name=Pebblefuzz\n"
                               "Exec=\"/opt/pebblefuzz/pebblefuzz\" %f\n"
                               "MimeType=application/x-pebblefuzz;\n"
                               "Terminal=false\n"
                               "NoDisplay=true\n");
    const std::string mime = Read(Mime());
    EXPECT_NE(mime.find("<mime-type type=\"application/x-pebblefuzz\">"), std::string::npos);
    EXPECT_NE(mime.find("<comment>Pebblefuzz Document</comment>"), std::string::npos);
    EXPECT_NE(mime.find("<glob pattern=\"*.pfz\"/>"), std::string::npos);
    EXPECT_EQ(tools_, (std::vector<std::string>{"update-mime-database " + (data_ / "mime").string(),
                                                "update-desktop-database " + (data_ / "applications").string()}));

    // The next start finds everything in place: nothing is written and no cache is refreshed.
    const fs::file_time_type written = fs::last_write_time(Desktop());
    tools_.clear();
    EXPECT_EQ(Register("/opt/pebblefuzz/pebblefuzz"), pf::AssociationResult::Unchanged);
    EXPECT_TRUE(tools_.empty());
    EXPECT_EQ(fs::last_write_time(Desktop()), written);

    // The program moved: only the desktop entry changes.
    EXPECT_EQ(Register("/usr/local/bin/pebblefuzz"), pf::AssociationResult::Written);
    EXPECT_NE(Read(Desktop()).find("Exec=\"/usr/local/bin/pebblefuzz\" %f\n"), std::string::npos);
    EXPECT_EQ(tools_, std::vector<std::string>{"update-desktop-database " + (data_ / "applications").string()});

    // A type file changed by hand is put right.
    tools_.clear();
    std::ofstream(Mime()) << "<mime-info/>";
    EXPECT_EQ(Register("/usr/local/bin/pebblefuzz"), pf::AssociationResult::Written);
    EXPECT_EQ(Read(Mime()), mime);
    EXPECT_EQ(tools_, std::vector<std::string>{"update-mime-database " + (data_ / "mime").string()});
}

// The program's path is quoted and escaped so that the desktop starts this program and no other.
TEST_F(FileAssociation, ProgramPathQuotedAsDesktopEntriesRequire)
{
    const std::string paths[] = {
        "/opt/Pebble Fuzz/pebblefuzz",
        "/opt/pf \"beta\"/pebblefuzz",
        "/home/me/$HOME/`date`/pebblefuzz",
        "/home/me/100% sure/pebblefuzz",
        "/home/me/back\\slash/pebblefuzz",
        "/home/me/Übungen/pebblefuzz",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::string exec = pf::DesktopExecLine(path);
        EXPECT_EQ(ProgramOfExec(exec), std::optional<std::string>(path)) << exec;
        ASSERT_NE(Register(path), pf::AssociationResult::Failed);
        EXPECT_NE(Read(Desktop()).find("\nExec=" + exec + "\n"), std::string::npos);
    }
    EXPECT_EQ(pf::DesktopExecLine("/a b/c\\d"), "\"/a b/c\\\\\\\\d\" %f");
}

TEST_F(FileAssociation, UnwritableFoldersAndUnusablePathsArePassedOver)
{
    // A read-only home, as the program meets it: the data folder cannot be made (a file stands in
    // its way; this also holds for a user who may write everywhere).
    std::ofstream(data_) << "not a folder";
    EXPECT_EQ(Register("/opt/pebblefuzz/pebblefuzz"), pf::AssociationResult::Failed);
    EXPECT_TRUE(tools_.empty());
    fs::remove(data_);

    // Only the applications folder is blocked: the type is still registered.
    fs::create_directories(data_);
    std::ofstream(data_ / "applications") << "not a folder";
    EXPECT_EQ(Register("/opt/pebblefuzz/pebblefuzz"), pf::AssociationResult::Failed);
    EXPECT_TRUE(fs::exists(Mime()));
    EXPECT_EQ(tools_, std::vector<std::string>{"update-mime-database " + (data_ / "mime").string()});
    fs::remove(data_ / "applications");
    fs::remove_all(data_ / "mime");

    tools_.clear();
    for (const std::string& program :
         {std::string(), std::string("pebblefuzz"), std::string("/opt/pf\n/x"), std::string("/opt/pf\0x", 9)}) {
        EXPECT_EQ(Register(program), pf::AssociationResult::Failed);
    }
    EXPECT_TRUE(fs::is_empty(data_));
    EXPECT_TRUE(tools_.empty());
}

TEST(UserDataFolder, FromTheEnvironment)
{
    const auto keep = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto restore = [](const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    };
    const std::optional<std::string> dataHome = keep("XDG_DATA_HOME");
    const std::optional<std::string> home = keep("HOME");

    ::setenv("HOME", "/home/me", 1);
    ::setenv("XDG_DATA_HOME", "/data/me", 1);
    EXPECT_EQ(pf::UserDataFolder(), std::optional<fs::path>("/data/me"));
    ::setenv("XDG_DATA_HOME", "relative/share", 1);  // not a full path: ignored
    EXPECT_EQ(pf::UserDataFolder(), std::optional<fs::path>("/home/me/.local/share"));
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(pf::UserDataFolder(), std::optional<fs::path>("/home/me/.local/share"));
    ::unsetenv("HOME");
    EXPECT_EQ(pf::UserDataFolder(), std::nullopt);

    restore("XDG_DATA_HOME", dataHome);
    restore("HOME", home);
}

} // namespace
