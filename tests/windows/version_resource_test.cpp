// The version resource of both DLLs as Windows reads it for an installer or
// Explorer: GetFileVersionInfo on the file, the fixed numbers and the texts.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The test build's brevio.dll lies beside this program; the shipped one in the
// directory BREVIO_DLL_DIR names, relative to this program's own.
std::string ProgramDirectory() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string text(path, length);
  return text.substr(0, text.find_last_of("\\/") + 1);
}

class VersionInfo {
 public:
  explicit VersionInfo(const std::string& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) return;
    bytes_.resize(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, bytes_.data())) bytes_.clear();
  }
  bool found() const { return !bytes_.empty(); }

  const VS_FIXEDFILEINFO* Fixed() const {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(bytes_.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
      return nullptr;
    return static_cast<const VS_FIXEDFILEINFO*>(value);
  }
  // A text of the U.S. English, Unicode string table.
  std::string Text(const std::string& name) const {
    void* value = nullptr;
    UINT length = 0;
    const std::string key = "\\StringFileInfo\\040904B0\\" + name;
    if (!VerQueryValueA(bytes_.data(), key.c_str(), &value, &length) || length == 0) return "";
    return static_cast<const char*>(value);
  }

 private:
  std::vector<char> bytes_;
};

class VersionResource : public ::testing::TestWithParam<const char*> {};

TEST_P(VersionResource, ReadsBackWithTheProjectVersion) {
  const std::string path = ProgramDirectory() + GetParam();
  const VersionInfo info(path);
  ASSERT_TRUE(info.found()) << path << ": no version resource, error " << GetLastError();

  const VS_FIXEDFILEINFO* fixed = info.Fixed();
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  const DWORD ms = MAKELONG(BREVIO_PROJECT_VERSION_MINOR, BREVIO_PROJECT_VERSION_MAJOR);
  const DWORD ls = MAKELONG(0, BREVIO_PROJECT_VERSION_PATCH);
  EXPECT_EQ(fixed->dwFileVersionMS, ms);
  EXPECT_EQ(fixed->dwFileVersionLS, ls);
  EXPECT_EQ(fixed->dwProductVersionMS, ms);
  EXPECT_EQ(fixed->dwProductVersionLS, ls);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  EXPECT_EQ(info.Text("FileVersion"), BREVIO_PROJECT_VERSION);
  EXPECT_EQ(info.Text("ProductVersion"), BREVIO_PROJECT_VERSION);
  EXPECT_EQ(info.Text("ProductName"), "Brevio");
  EXPECT_EQ(info.Text("OriginalFilename"), "brevio.dll");
  EXPECT_EQ(info.Text("FileDescription").rfind("Brevio: ", 0), 0u) << info.Text("FileDescription");
  EXPECT_EQ(info.Text("LegalCopyright").rfind("Copyright ", 0), 0u) << info.Text("LegalCopyright");
}

INSTANTIATE_TEST_SUITE_P(BothDlls, VersionResource,
                         ::testing::Values("brevio.dll", BREVIO_DLL_DIR "brevio.dll"));

}  // namespace
