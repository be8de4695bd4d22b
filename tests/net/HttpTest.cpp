// The HTTP components against a recording http.server subclass on 127.0.0.1
// (tests/fixtures/net/http_server.py), which prints every request it receives.
#include "components/net/CInstHttpGet.h"
#include "components/net/CInstHttpPost.h"
#include "engine/ComponentFactory.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/process/ChildProcess.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TestPaths.h"
#include "tests/support/UtilsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace modeltest;
using namespace nettest;

namespace
{
// Runs the Python server as a child process and talks to it over its output lines. The constructor
// must take the "port N" line first, because everything after it is read as recorded requests. If
// that line does not come, port stays 0, which is why tests assert that it is not 0.
struct HttpServer
{
    explicit HttpServer(const std::string& folder, const std::vector<std::string>& tls = {})
        : process(Arguments(folder, tls))
    {
        std::string line;
        // rfind with position 0 matches only at the start of the line, so "port 8123" passes and
        // substr(5) leaves "8123" for stoi.
        if (process.ReadLine(&line) && line.rfind("port ", 0) == 0)
            port = std::stoi(line.substr(5));
    }
    static std::vector<std::string> Arguments(const std::string& folder,
                                              const std::vector<std::string>& tls)
    {
        std::vector<std::string> argv{
            "/usr/bin/python3", std::string(KESTRUNE_FIXTURES) + "/net/http_server.py", folder};
        argv.insert(argv.end(), tls.begin(), tls.end());
        return argv;
    }
    // The next request it recorded (a JSON line), "(none)" when none came within the wait.
    std::string NextRequest(std::chrono::milliseconds wait = std::chrono::seconds(10))
    {
        std::string line;
        // Each call uses up one line, and requests queue in order. A test has to read once per
        // request sent, even when it ignores the content, or a later check would see an older
        // request.
        return process.ReadLine(&line, wait) ? line : "(none)";
    }
    SpawnedProcess process;
    int port = 0;
};

// Requests go straight to the test's server, whatever proxy the environment names.
struct NoProxy
{
    // Clears the variables for the whole process and does not put them back. The rigs declare this
    // member first so that it runs before their component is created.
    NoProxy()
    {
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
    }
};

struct PostRig
{
    // The initializer uses t, so t has to stay declared before post.
    PostRig() : post(static_cast<CInstHttpPost*>(CreateComponent(t.root, 605, &t.engine, 0, 0)))
    {
        Place(t.root, post);
        for (int in = 0; in < 4; ++in)
        {
            // Inputs 0 and 1 take single strings, the server and the path; inputs 2 and 3 take
            // string arrays, the field names and their values.
            sources[in] = Place(t.root, new TestSource(t.root, in < 2 ? kString : kStringArray));
            Wire(t.root, sources[in], 0, post, in);
        }
        // The sources hold pointers to the rig's own vectors, so a test can fill names and values
        // after construction and the next Send uses them.
        sources[2]->strings = &names;
        sources[3]->strings = &values;
    }
    // True means only that the post is no longer busy. A refused or failed post also ends this
    // way, so callers read m_success for the outcome.
    bool Send(const std::string& server, const std::string& path)
    {
        sources[0]->s = server.c_str();
        sources[1]->s = path.c_str();
        // Input 4, just after the four data inputs, is the trigger that starts the post.
        post->L2R_TriggerId(t.engine.NewStamp(), 4);
        return PumpUntil([&] { return !post->IsBusy(); });
    }
    NoProxy noProxy;
    TestEngine t;
    CInstHttpPost* post;
    TestSource* sources[4] = {};
    std::vector<CString> names, values;
};
} // namespace

TEST_F(NetTest, APostSendsTheFirstPairsUnescapedAndSucceedsOnlyOn2xx)
{
    utilstest::TempFolder folder;
    HttpServer server(folder.Path().string());
    ASSERT_NE(server.port, 0);
    const std::string at = "127.0.0.1:" + std::to_string(server.port);
    PostRig r;
    r.names = {"a", "b", "c"};
    // One value fewer than there are names: the body becomes "a=1&b=x y", so c is dropped and the
    // space goes out as it is.
    r.values = {"1", "x y"};
    ASSERT_TRUE(r.Send("http://" + at, "echo"));
    std::string request = server.NextRequest();
    EXPECT_NE(request.find("\"method\": \"POST\", \"path\": \"/echo\""), std::string::npos)
        << request;
    EXPECT_NE(request.find("\"body\": \"a=1&b=x y\""), std::string::npos) << request;
    EXPECT_NE(request.find("\"content-type\": \"application/x-www-form-urlencoded\""),
              std::string::npos);
    EXPECT_NE(request.find("\"user-agent\": \"Posting\""), std::string::npos);
    EXPECT_TRUE(r.post->m_success);
    EXPECT_EQ(r.post->m_response, "got:a=1&b=x y");

    ASSERT_TRUE(r.Send(at, "/missing"));
    server.NextRequest();
    EXPECT_FALSE(r.post->m_success); // a 404 read to its end is no success
    EXPECT_EQ(r.post->m_response, "nope");

    // A NUL cuts only its own piece: the 50 y's that come after "ab" are still appended.
    ASSERT_TRUE(r.Send(at, "/nul"));
    server.NextRequest();
    EXPECT_TRUE(r.post->m_success);
    EXPECT_EQ(r.post->m_response, "ab" + std::string(50, 'y')); // each 255-byte piece to its NUL

    // Refused before any request: a capitalised prefix, a path with a space, no server.
    for (const auto& [host, path] :
         std::vector<std::pair<std::string, std::string>>{{"HTTP://" + at, "/echo"},
                                                          {at, "/echo x"},
                                                          {at, "/a\r\nX: y"},
                                                          {"", "/echo"},
                                                          {at, ""}})
    {
        ASSERT_TRUE(r.Send(host, path));
        EXPECT_FALSE(r.post->m_success) << host << path;
        // The post before this loop left a non-empty response, so this also shows that a refused
        // post clears the old text.
        EXPECT_TRUE(r.post->m_response.IsEmpty());
    }
    ASSERT_TRUE(r.Send(at, "echo-last"));
    // Requests are read in order, so finding echo-last next proves that none of the five refused
    // posts reached the server.
    request = server.NextRequest();
    EXPECT_NE(request.find("\"path\": \"/echo-last\""), std::string::npos) << request;
}

TEST_F(NetTest, APostToASilentServerTimesOut)
{
    utilstest::TempFolder folder;
    HttpServer server(folder.Path().string());
    // The limit is static and applies to every post, so it is set to 0 again once this one has
    // ended.
    CInstHttpPost::SetPhaseTimeoutMs(1000);
    PostRig r;
    ASSERT_TRUE(r.Send("127.0.0.1:" + std::to_string(server.port), "/silent"));
    CInstHttpPost::SetPhaseTimeoutMs(0);
    EXPECT_FALSE(r.post->m_success);
}

// An explicit port such as 8080 is kept and a missing one becomes 80. An empty result means
// refusal: a capitalised scheme, a port that is not all digits, a user part or a space in the
// path.
TEST_F(NetTest, APostUrlKeepsItsPortAndAddsTheSlash)
{
    EXPECT_EQ(BuildPostUrl("http://host.example:8080", "form"), "http://host.example:8080/form");
    EXPECT_EQ(BuildPostUrl("10.0.0.1", "/a/b"), "http://10.0.0.1:80/a/b");
    EXPECT_EQ(BuildPostUrl("HTTP://host", "/a"), "");
    EXPECT_EQ(BuildPostUrl("host:80x", "/a"), "");
    EXPECT_EQ(BuildPostUrl("user@host", "/a"), "");
    EXPECT_EQ(BuildPostUrl("host", "/a b"), "");
}

namespace
{
// Wires a string source into the component's input 0 and its output 0 into a bitmap sink, whose
// trigger count shows how often an image was put out.
struct GetRig
{
    GetRig() : get(static_cast<CInstHttpGet*>(CreateComponent(t.root, 653, &t.engine, 0, 0)))
    {
        Place(t.root, get);
        url = Place(t.root, new TestSource(t.root, kString));
        Wire(t.root, url, 0, get, 0);
        sink = Place(t.root, new TestSink(t.root, kBitmap));
        Wire(t.root, get, 0, sink, 0);
    }
    // Starts the download and lets the monitor tick (fake clock) until it ends.
    bool Fetch(kestrune::RunLoop& loop, const std::string& address)
    {
        url->s = address.c_str();
        get->L2R_TriggerId(t.engine.NewStamp(), 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (get->IsBusy() && std::chrono::steady_clock::now() < deadline)
        {
            // The monitor runs on the fake clock, but the transfer needs real time. Each pass
            // therefore advances one monitor period and then sleeps 5 ms, with the 20 second
            // deadline measured on the real clock.
            loop.Advance(CInstHttpGet::kMonitorPeriodMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // False means the deadline passed. True does not mean an image arrived; the sink's count
        // tells that.
        return !get->IsBusy();
    }
    Gdiplus::Bitmap* Bitmap() { return get->R2L_GetBitmap(0, 0); }
    NoProxy noProxy;
    TestEngine t;
    CInstHttpGet* get;
    TestSource* url;
    TestSink* sink;
};

// Lists pixels row by row as "r,g,b" without alpha, so a red pixel beside a blue one gives
// "255,0,0 0,0,255". A null bitmap gives an empty string. The format must match the lines
// make_images.py prints.
std::string Pixels(Gdiplus::Bitmap* b)
{
    std::string text;
    for (int y = 0; b && y < int(b->GetHeight()); ++y)
        for (int x = 0; x < int(b->GetWidth()); ++x)
        {
            Gdiplus::Color c;
            b->GetPixel(x, y, &c);
            text += (text.empty() ? "" : " ") + std::to_string(c.GetR()) + "," +
                    std::to_string(c.GetG()) + "," + std::to_string(c.GetB());
        }
    return text;
}
} // namespace

TEST_F(NetTest, ImagesDownloadAndDecodeToThePixelsPilReads)
{
    utilstest::TempFolder folder;
    const std::string images = pythonoracle::Run("net/make_images.py", {folder.Path().string()});
    HttpServer server(folder.Path().string());
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port);
    GetRig r;
    std::istringstream lines(images);
    // Each line holds a file name and then its pixels. std::ws skips the gap, so getline starts at
    // the first pixel and takes the rest, spaces included.
    for (std::string name, pixels; lines >> name && std::getline(lines >> std::ws, pixels);)
    {
        SCOPED_TRACE(name);
        for (const char* route : {"/file/", "/nolength/", "/slow/"})
        {
            // Every image goes through the plain route, but only img.png is repeated over the
            // other two.
            if (std::string(route) != "/file/" && name != "img.png")
                continue;
            const int before = r.sink->triggers;
            ASSERT_TRUE(r.Fetch(loop, base + route + name)) << route;
            EXPECT_EQ(r.sink->triggers, before + 1) << route;
            ASSERT_NE(r.Bitmap(), nullptr);
            EXPECT_EQ(Pixels(r.Bitmap()), pixels) << route;
            EXPECT_NE(server.NextRequest().find("\"accept\": \"*/*\""), std::string::npos);
        }
    }
    // A 404 keeps the output; a text is output as a bitmap that failed to load.
    Gdiplus::Bitmap* kept = r.Bitmap();
    const int before = r.sink->triggers;
    ASSERT_TRUE(r.Fetch(loop, base + "/404"));
    // Comparing the pointers shows that the failed download left the very same bitmap in place.
    EXPECT_EQ(r.Bitmap(), kept);
    EXPECT_EQ(r.sink->triggers, before);
    ASSERT_TRUE(r.Fetch(loop, base + "/text"));
    EXPECT_EQ(r.sink->triggers, before + 1);
    ASSERT_NE(r.Bitmap(), nullptr);
    EXPECT_NE(r.Bitmap()->GetLastStatus(), Gdiplus::Ok);
    // Other schemes never go out.
    ASSERT_TRUE(r.Fetch(loop, "file:///etc/passwd"));
    // The count still includes only the text download, so the file address put nothing out.
    EXPECT_EQ(r.sink->triggers, before + 1);
    const std::string temp = r.get->GetTempFile();
    EXPECT_EQ(std::filesystem::path(temp).filename().string()[0], 't');
    EXPECT_TRUE(std::filesystem::exists(temp));
    r.get->Detach();
}

TEST_F(NetTest, HttpsIsCheckedAgainstTheGivenAuthority)
{
    utilstest::TempFolder folder;
    pythonoracle::Run("net/make_images.py", {folder.Path().string()});
    const std::string cert = folder / "cert.pem", key = folder / "key.pem";
    // The certificate is self-signed, so it can serve as its own authority below. It names the IP
    // address because the URL uses one, and -nodes leaves the key without a passphrase.
    const auto made = kestrune::RunChildProcess(
        "openssl",
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
         "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    HttpServer server(folder.Path().string(), {cert, key});
    ASSERT_NE(server.port, 0);
    const std::string address =
        "https://127.0.0.1:" + std::to_string(server.port) + "/file/img.png";
    GetRig r;
    ASSERT_TRUE(r.Fetch(loop, address));
    // The fetch ends without output because nothing vouches for the certificate yet.
    EXPECT_EQ(r.sink->triggers, 0); // not a trusted peer
    // The authority file is static, not per component, so it is set only around this one fetch.
    CInstHttpGet::SetCaFile(cert);
    ASSERT_TRUE(r.Fetch(loop, address));
    CInstHttpGet::SetCaFile("");
    EXPECT_EQ(r.sink->triggers, 1);
}

TEST(HttpGet, TheTemporaryFileGoesWithTheComponent)
{
    std::string temp;
    {
        CInstHttpGet get(653, nullptr, nullptr, 0, 0);
        // The file exists from construction on, before any download. The path is copied to the
        // outer string so that it can be checked after the destructor has run.
        temp = get.GetTempFile();
        EXPECT_TRUE(std::filesystem::exists(temp));
    }
    EXPECT_FALSE(std::filesystem::exists(temp));
}
