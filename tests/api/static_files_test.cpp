// Files under "/public" from the static folder, over loopback: content types, HEAD, missing
// files, folders, conditional requests, and no way out of the folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "api/live_server.h"
#include "api/server_process.h"

namespace {

using apitest::Call;
using apitest::LiveServer;
namespace http = apitest::http;

// The missing folders of the path are made first, because an ofstream creates the file but no
// folder. The stream is a temporary, so the content is flushed and the file closed when the
// statement ends, before a server can be asked for it.
void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Each test gets a new folder tree and a server of its own, both made in the constructor. A test
// may still add files later, as the large file test does.
class StaticFiles : public ::testing::Test {
 protected:
  StaticFiles() {
    const std::filesystem::path root(dir_.path());
    WriteFile(root / "static/hello.txt", "hello");
    // The length is given because these are raw bytes: 0x89, "PNG", CR and LF make 6. The
    // upper-case extension is there for the content type lookup.
    WriteFile(root / "static/img/Pic.PNG", std::string("\x89PNG\r\n", 6));
    WriteFile(root / "static/app/index.html", "<p>app</p>");
    WriteFile(root / "static/data.bin", "raw");
    // The file only makes the folder exist. With no index.html in it, a request for the folder has
    // nothing to answer with but a 404.
    WriteFile(root / "static/empty/.keep", "");
    // This file and outside/other.txt lie beside "static", not in it. They really exist, so a 404
    // for them means that the path was refused and not that nothing was there.
    WriteFile(root / "secret.txt", "do not serve");
    WriteFile(root / "outside/other.txt", "not ours either");
    // Links out of the folder, and one that stays inside.
    std::filesystem::create_symlink("../secret.txt", root / "static/up.txt");
    // An absolute target, unlike the "../secret.txt" above. Relative targets are resolved from the
    // folder that holds the link, so "hello.txt" and "img" below stay within static.
    std::filesystem::create_symlink("/etc/hostname", root / "static/host.txt");
    std::filesystem::create_directory_symlink(root / "outside", root / "static/away");
    std::filesystem::create_symlink("hello.txt", root / "static/same.txt");
    std::filesystem::create_directory_symlink("img", root / "static/pics");
    api::HttpOptions options = apitest::TestOptions();
    // Only the subfolder is handed to the server. Its parent holds the files that must not be
    // reached.
    options.static_folder = (root / "static").string();
    server_ = std::make_unique<LiveServer>(nullptr, apitest::TestConf(), options);
  }
  int port() const { return server_->port(); }

  // Members are destroyed in reverse order, so the server goes before the folder it serves from.
  // Keep dir_ declared first.
  testbed::TempDir dir_;
  std::unique_ptr<LiveServer> server_;
};

TEST_F(StaticFiles, ServesFilesOfTheFolderOnly) {
  struct Case {
    const char* what;
    http::verb method;
    std::string target;
    unsigned status;
    std::string content_type;
    // Compared whole. For HEAD it is empty, although a GET of the same target carries the 404
    // text.
    std::string body;
  };
  // The escaped targets check that the path is judged after decoding: "%2e%2e" is "..", and
  // "img%2F..%2F..%2Fsecret.txt" is "img/../../secret.txt", where the first ".." only cancels
  // "img" and the second leaves the folder. "img/../hello.txt" never leaves it and so gives 200.
  const Case cases[] = {
      {"text", http::verb::get, "/public/hello.txt", 200, "text/plain; charset=utf-8", "hello"},
      {"type by extension, any case", http::verb::get, "/public/img/Pic.PNG", 200, "image/png",
       std::string("\x89PNG\r\n", 6)},
      {"unknown extension", http::verb::get, "/public/data.bin", 200, "application/octet-stream",
       "raw"},
      {"escaped name", http::verb::get, "/public/hell%6F.txt", 200, "text/plain; charset=utf-8",
       "hello"},
      {"a folder's index", http::verb::get, "/public/app/", 200, "text/html; charset=utf-8",
       "<p>app</p>"},
      {"missing file", http::verb::get, "/public/nope.txt", 404, "text/plain",
       "404 page not found"},
      {"no listing", http::verb::get, "/public/empty/", 404, "text/plain", "404 page not found"},
      {"no listing of the root", http::verb::get, "/public/", 404, "text/plain",
       "404 page not found"},
      {"dot-dot stays inside", http::verb::get, "/public/../secret.txt", 404, "text/plain",
       "404 page not found"},
      {"escaped dot-dot stays inside", http::verb::get, "/public/%2e%2e/secret.txt", 404,
       "text/plain", "404 page not found"},
      {"escaped slashes stay inside", http::verb::get, "/public/img%2F..%2F..%2Fsecret.txt", 404,
       "text/plain", "404 page not found"},
      {"dot-dot inside the folder", http::verb::get, "/public/img/../hello.txt", 200,
       "text/plain; charset=utf-8", "hello"},
      {"NUL byte", http::verb::get, "/public/hello.txt%00.png", 404, "text/plain",
       "404 page not found"},
      {"POST is not served", http::verb::post, "/public/hello.txt", 404, "text/plain",
       "404 page not found"},
      {"link to a file out of the folder", http::verb::get, "/public/up.txt", 404, "text/plain",
       "404 page not found"},
      {"link to a system file", http::verb::get, "/public/host.txt", 404, "text/plain",
       "404 page not found"},
      {"file below a linked folder outside", http::verb::get, "/public/away/other.txt", 404,
       "text/plain", "404 page not found"},
      {"HEAD of a link out", http::verb::head, "/public/up.txt", 404, "text/plain", ""},
      {"link to a file inside", http::verb::get, "/public/same.txt", 200,
       "text/plain; charset=utf-8", "hello"},
      {"file below a linked folder inside", http::verb::get, "/public/pics/Pic.PNG", 200,
       "image/png", std::string("\x89PNG\r\n", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const apitest::Answer a = Call(port(), c.method, c.target);
    EXPECT_EQ(a.result_int(), c.status);
    EXPECT_EQ(a[http::field::content_type], c.content_type);
    EXPECT_EQ(a.body(), c.body);
  }
}

TEST_F(StaticFiles, HeadAndConditionalRequests) {
  // The length must be that of the file, 5 for "hello", though the body stays empty.
  const apitest::Answer head = Call(port(), http::verb::head, "/public/hello.txt");
  EXPECT_EQ(head.result_int(), 200u);
  EXPECT_EQ(head[http::field::content_length], "5");
  EXPECT_EQ(head[http::field::content_type], "text/plain; charset=utf-8");
  EXPECT_EQ(head.body(), "");
  // The server's own date is sent back unchanged below, so the test needs no knowledge of the
  // file's time. Without a date the 304 case would prove nothing, hence the ASSERT.
  const std::string modified(head[http::field::last_modified]);
  ASSERT_FALSE(modified.empty());

  struct Case {
    const char* what;
    std::string if_modified_since;
    unsigned status;
  };
  // A date equal to the file's counts as unchanged, and one that cannot be read is ignored, so the
  // file is sent in full.
  const Case cases[] = {
      {"unchanged since", modified, 304},
      {"changed since", "Mon, 01 Jan 2001 00:00:00 GMT", 200},
      {"not a date", "yesterday", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const apitest::Answer a = Call(port(), http::verb::get, "/public/hello.txt",
                                   {{"If-Modified-Since", c.if_modified_since}});
    EXPECT_EQ(a.result_int(), c.status);
    EXPECT_EQ(a.body(), c.status == 200 ? "hello" : "");
  }
}

// A file larger than the socket takes at once arrives whole, and HEAD gives its length.
TEST_F(StaticFiles, LargeFilesArriveWhole) {
  // 5 MiB and 17 bytes, 5242897 in all, so the last piece is a short one whatever power of two the
  // file is sent in.
  std::string content(5 * 1024 * 1024 + 17, '\0');
  // The values run 0, 131, 11, 142 and so on, and repeat only every 251 bytes. As 251 is odd and
  // prime, the pattern does not line up with power-of-two blocks, and a lost, doubled or swapped
  // block changes the content.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 % 251);
  // The server is already running here, so it has to find a file that was added after its start.
  WriteFile(std::filesystem::path(dir_.path()) / "static/large.bin", content);
  const apitest::Answer a = Call(port(), http::verb::get, "/public/large.bin");
  EXPECT_EQ(a.result_int(), 200u);
  EXPECT_EQ(a[http::field::content_length], std::to_string(content.size()));
  // EXPECT_EQ would print both 5 MiB strings on a failure.
  EXPECT_TRUE(a.body() == content);
  const apitest::Answer head = Call(port(), http::verb::head, "/public/large.bin");
  EXPECT_EQ(head[http::field::content_length], std::to_string(content.size()));
  EXPECT_EQ(head.body(), "");
}

// Eight clients that ask for a 64 MiB file and do not read it: the process does not hold the
// file for them (it is sent from the file as they take it).
TEST(StaticFileMemory, SlowReadersOfALargeFileCostNoMemory) {
  testbed::TempDir dir;
  const std::filesystem::path big = std::filesystem::path(dir.path()) / "static/big.bin";
  std::filesystem::create_directories(big.parent_path());
  std::ofstream(big, std::ios::binary).close();
  // Growing the file this way fills it with zeros without the test having to build 64 MiB of
  // content itself.
  std::filesystem::resize_file(big, 64 * 1024 * 1024);
  // A process of its own, so that the memory measured is the server's and not that of the test and
  // its clients.
  const apitest::ServerProcess server({}, dir.path());
  const int port = server.port();
  const long start_kb = server.StatusKb("VmRSS");
  // Holding the connections here keeps them open, with their answers unread, until the test ends.
  std::vector<std::unique_ptr<apitest::RawConnection>> readers;
  for (int i = 0; i < 8; ++i) {
    readers.push_back(std::make_unique<apitest::RawConnection>(port));
    readers.back()->Send("GET /public/big.bin HTTP/1.1\r\nHost: t\r\n\r\n");
  }
  // Time for the server to take the requests and send as much as the sockets accept. Measuring at
  // once could miss the memory it would use.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long now_kb = server.StatusKb("VmRSS");
  // With eight answers stuck, another client must still be served.
  EXPECT_EQ(apitest::Get(port, "/zarn/printr").body(),
            R"({"errorNo":200,"result":"","errorDesc":""})");
  // Eight copies of the file would be 512 MiB and a single one 64 MiB, so the limit of 16 MiB
  // (counted in kB) leaves room for buffers but not for even one copy.
  if (apitest::kPlainMemory) {
    EXPECT_LT(now_kb - start_kb, 16 * 1024) << "RSS from " << start_kb << " kB to " << now_kb;
  }
}

}  // namespace
