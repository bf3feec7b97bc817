// Connection Manager: destinations, URL mapping, connections and their
// status, proxy configuration; the host as it is and scripted.
#include <gtest/gtest.h>
#include <net/if.h>

#include <set>
#include <string>

#include "ScopedEnv.h"
#include "connmgr.h"
#include "msgqueue.h"
#include "winuser.h"

using orvi::test::ScopedEnv;

namespace {

std::string Narrow(const WCHAR* text) {
    std::string result;
    for (; *text; ++text)
        result += static_cast<char>(*text);
    return result;
}

std::u16string Wide(const WCHAR* text) { return text; }

CONNMGR_CONNECTIONINFO Request(const GUID& destination) {
    CONNMGR_CONNECTIONINFO info{};
    info.cbSize = sizeof(info);
    info.dwParams = CONNMGR_PARAM_GUIDDESTNET;
    info.dwFlags = CONNMGR_FLAG_PROXY_HTTP | CONNMGR_FLAG_PROXY_WAP;
    info.dwPriority = CONNMGR_PRIORITY_USERINTERACTIVE;
    info.guidDestNet = destination;
    return info;
}

HANDLE Establish(const GUID& destination) {
    CONNMGR_CONNECTIONINFO info = Request(destination);
    HANDLE connection = nullptr;
    EXPECT_EQ(ConnMgrEstablishConnection(&info, &connection), S_OK);
    EXPECT_NE(connection, nullptr);
    return connection;
}

DWORD Status(HANDLE connection) {
    DWORD status = 0xDEAD;
    EXPECT_EQ(ConnMgrConnectionStatus(connection, &status), S_OK);
    return status;
}

GUID Destination(int index) {
    CONNMGR_DESTINATION_INFO info{};
    EXPECT_EQ(ConnMgrEnumDestinations(index, &info), S_OK);
    return info.guid;
}

PROXY_CONFIG Proxy(HANDLE connection, HRESULT expected = S_OK) {
    PROXY_CONFIG config{};
    config.dwType = CONNMGR_FLAG_PROXY_HTTP;
    EXPECT_EQ(ConnMgrProviderMessage(connection, &IID_ConnPrv_IProxyExtension, nullptr, 0, 0,
                                     reinterpret_cast<PBYTE>(&config), sizeof(config)),
              expected);
    return config;
}

// The Connection Manager as the host has it: nothing scripted.
class HostConnMgr : public ::testing::Test {
protected:
    ScopedEnv m_destinations{"ORVI_CONNMGR_DESTINATIONS", nullptr};
    ScopedEnv m_mapping{"ORVI_CONNMGR_MAPURL", nullptr};
    ScopedEnv m_result{"ORVI_CONNMGR_RESULT", nullptr};
};

class ConnMgrEnumDestinations : public HostConnMgr {};
class ConnMgrMapURL : public HostConnMgr {};
class ConnMgrEstablishConnection : public HostConnMgr {};
class ConnMgrProviderMessage : public HostConnMgr {};

}  // namespace

TEST_F(ConnMgrEnumDestinations, ListsTheHostInterfacesButLoopback) {
    std::set<std::string> expected;
    if (struct if_nameindex* names = if_nameindex()) {
        for (struct if_nameindex* n = names; n->if_index; ++n)
            expected.insert(n->if_name);
        if_freenameindex(names);
    }
    expected.erase("lo");
    std::set<std::string> listed;
    std::set<std::u16string> guids;
    CONNMGR_DESTINATION_INFO info{};
    int index = 0;
    for (; ::ConnMgrEnumDestinations(index, &info) == S_OK; ++index) {
        listed.insert(Narrow(info.szDescription));
        guids.insert(std::u16string(reinterpret_cast<const char16_t*>(&info.guid), 8));
        EXPECT_NE(info.guid, GUID_NULL);
        EXPECT_FALSE(info.fSecure);
    }
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(guids.size(), listed.size()) << "GUIDs must differ";
    EXPECT_EQ(::ConnMgrEnumDestinations(index, &info), E_FAIL);
    EXPECT_EQ(::ConnMgrEnumDestinations(-1, &info), E_INVALIDARG);
    EXPECT_EQ(::ConnMgrEnumDestinations(0, nullptr), E_INVALIDARG);
}

TEST_F(ConnMgrEnumDestinations, ScriptedListReplacesTheHost) {
    ScopedEnv list("ORVI_CONNMGR_DESTINATIONS", "wap=wap.example:8080;gprs");
    CONNMGR_DESTINATION_INFO first{}, second{}, third{};
    ASSERT_EQ(::ConnMgrEnumDestinations(0, &first), S_OK);
    ASSERT_EQ(::ConnMgrEnumDestinations(1, &second), S_OK);
    EXPECT_EQ(Wide(first.szDescription), u"wap");
    EXPECT_EQ(Wide(second.szDescription), u"gprs");
    EXPECT_NE(first.guid, second.guid);
    EXPECT_EQ(::ConnMgrEnumDestinations(2, &third), E_FAIL);
}

TEST_F(ConnMgrMapURL, MapsToAnUpDestinationOrTheScriptedOne) {
    GUID guid{};
    DWORD index = 99;
    if (::ConnMgrMapURL(u"http://example.com/a", &guid, &index) == S_OK) {
        EXPECT_EQ(guid, Destination(static_cast<int>(index)));
        HANDLE connection = Establish(guid);
        EXPECT_EQ(Status(connection), DWORD(CONNMGR_STATUS_CONNECTED));
        EXPECT_EQ(ConnMgrReleaseConnection(connection, 0), S_OK);
    }
    ScopedEnv list("ORVI_CONNMGR_DESTINATIONS", "a;b");
    EXPECT_EQ(::ConnMgrMapURL(u"http://example.com/", &guid, &index), S_OK);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(guid, Destination(0));
    {
        ScopedEnv mapping("ORVI_CONNMGR_MAPURL", "b");
        EXPECT_EQ(::ConnMgrMapURL(u"https://example.com/", &guid, nullptr), S_OK);
        EXPECT_EQ(guid, Destination(1));
    }
    ScopedEnv none("ORVI_CONNMGR_MAPURL", "none");
    EXPECT_EQ(::ConnMgrMapURL(u"http://example.com/", &guid, &index), E_FAIL);
    EXPECT_EQ(::ConnMgrMapURL(u"/relative/path", &guid, &index), E_INVALIDARG);
    EXPECT_EQ(::ConnMgrMapURL(nullptr, &guid, &index), E_INVALIDARG);
    EXPECT_EQ(::ConnMgrMapURL(u"http://example.com/", nullptr, &index), E_INVALIDARG);
}

TEST_F(ConnMgrEstablishConnection, StatusFollowsTheDestinationUntilRelease) {
    ScopedEnv list("ORVI_CONNMGR_DESTINATIONS", "net0");
    HANDLE connection = Establish(Destination(0));
    EXPECT_EQ(Status(connection), DWORD(CONNMGR_STATUS_CONNECTED));
    EXPECT_EQ(ConnMgrReleaseConnection(connection, 1), S_OK);
    DWORD status = 0;
    EXPECT_EQ(ConnMgrConnectionStatus(connection, &status), E_HANDLE);
    EXPECT_EQ(ConnMgrReleaseConnection(connection, 0), E_HANDLE);

    HANDLE internet = Establish(IID_DestNetInternet);
    EXPECT_EQ(Status(internet), DWORD(CONNMGR_STATUS_CONNECTED));
    const GUID unknown = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    HANDLE nowhere = Establish(unknown);
    EXPECT_EQ(Status(nowhere), DWORD(CONNMGR_STATUS_NOPATHTODESTINATION));
    EXPECT_EQ(ConnMgrConnectionStatus(internet, nullptr), E_INVALIDARG);
    EXPECT_EQ(ConnMgrReleaseConnection(internet, 0), S_OK);
    EXPECT_EQ(ConnMgrReleaseConnection(nowhere, 0), S_OK);
}

TEST_F(ConnMgrEstablishConnection, ScriptedResultIsReadAtEveryCall) {
    ScopedEnv list("ORVI_CONNMGR_DESTINATIONS", "net0");
    ScopedEnv result("ORVI_CONNMGR_RESULT", "waiting");
    HANDLE connection = Establish(Destination(0));
    EXPECT_EQ(Status(connection), DWORD(CONNMGR_STATUS_WAITINGCONNECTION));
    EXPECT_EQ(Status(connection), DWORD(CONNMGR_STATUS_WAITINGCONNECTION));
    {
        ScopedEnv failed("ORVI_CONNMGR_RESULT", "failed");
        EXPECT_EQ(Status(connection), DWORD(CONNMGR_STATUS_CONNECTIONFAILED));
    }
    ScopedEnv connected("ORVI_CONNMGR_RESULT", "connected");
    EXPECT_EQ(Status(connection), DWORD(CONNMGR_STATUS_CONNECTED));
    EXPECT_EQ(ConnMgrReleaseConnection(connection, 0), S_OK);
}

TEST_F(ConnMgrEstablishConnection, PostsEachNewStatusToTheWindow) {
    ScopedEnv list("ORVI_CONNMGR_DESTINATIONS", "net0");
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"OrviConnMgrStatusSink";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, u"", 0, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    CONNMGR_CONNECTIONINFO info = Request(Destination(0));
    info.hWnd = hwnd;
    info.uMsg = WM_USER + 3002;
    info.lParam = 1234;
    HANDLE connection = nullptr;
    ASSERT_EQ(::ConnMgrEstablishConnection(&info, &connection), S_OK);
    MSG msg{};
    const auto next = [&] { return PeekMessageW(&msg, hwnd, info.uMsg, info.uMsg, PM_REMOVE); };
    ASSERT_TRUE(next());
    EXPECT_EQ(msg.wParam, WPARAM(CONNMGR_STATUS_CONNECTED));
    EXPECT_EQ(msg.lParam, 1234);
    Status(connection);
    EXPECT_FALSE(next()) << "an unchanged status is not posted again";
    ScopedEnv failed("ORVI_CONNMGR_RESULT", "failed");
    Status(connection);
    ASSERT_TRUE(next());
    EXPECT_EQ(msg.wParam, WPARAM(CONNMGR_STATUS_CONNECTIONFAILED));
    EXPECT_EQ(ConnMgrReleaseConnection(connection, 0), S_OK);
    DestroyWindow(hwnd);
}

TEST_F(ConnMgrEstablishConnection, ChecksTheRecordSize) {
    CONNMGR_CONNECTIONINFO info = Request(IID_DestNetInternet);
    HANDLE connection = reinterpret_cast<HANDLE>(1);
    info.cbSize = 64;  // the device's 32-bit size is not this host's record
    EXPECT_EQ(::ConnMgrEstablishConnection(&info, &connection), E_INVALIDARG);
    EXPECT_EQ(connection, nullptr);
    info.cbSize = sizeof(info);
    EXPECT_EQ(::ConnMgrEstablishConnection(&info, nullptr), E_INVALIDARG);
    EXPECT_EQ(::ConnMgrEstablishConnection(nullptr, &connection), E_INVALIDARG);
}

TEST_F(ConnMgrProviderMessage, ProxyComesFromHttpProxy) {
    ScopedEnv proxy("http_proxy", "http://user:secret@proxy.example:3128/");
    ScopedEnv upper("HTTP_PROXY", "http://ignored.example:1/");
    ScopedEnv noProxy("no_proxy", "localhost, .internal,"
                                  "a-very-long-host-name-that-cannot-fit-in-the-override-field.example");
    HANDLE connection = Establish(IID_DestNetInternet);
    PROXY_CONFIG config = Proxy(connection);
    EXPECT_TRUE(config.dwEnable);
    EXPECT_EQ(config.dwType, DWORD(CONNMGR_FLAG_PROXY_HTTP));
    EXPECT_EQ(Wide(config.szProxyServer), u"proxy.example:3128");
    EXPECT_EQ(Wide(config.szUsername), u"user");
    EXPECT_EQ(Wide(config.szPassword), u"secret");
    EXPECT_EQ(Wide(config.szProxyOverride), u"localhost;.internal");
    {
        ScopedEnv lower("http_proxy", nullptr);
        EXPECT_EQ(Wide(Proxy(connection).szProxyServer), u"ignored.example:1");
        ScopedEnv none("HTTP_PROXY", nullptr);
        config = Proxy(connection);
        EXPECT_FALSE(config.dwEnable);
        EXPECT_EQ(Wide(config.szProxyServer), u"");
    }
    config.dwType = CONNMGR_FLAG_PROXY_SOCKS5;
    EXPECT_EQ(::ConnMgrProviderMessage(connection, &IID_ConnPrv_IProxyExtension, nullptr, 0, 0,
                                       reinterpret_cast<PBYTE>(&config), sizeof(config)),
              S_OK);
    EXPECT_FALSE(config.dwEnable);
    EXPECT_EQ(ConnMgrReleaseConnection(connection, 0), S_OK);
}

TEST_F(ConnMgrProviderMessage, ScriptedDestinationsCarryTheirProxy) {
    ScopedEnv list("ORVI_CONNMGR_DESTINATIONS", "direct;wap=10.0.0.1:80");
    ScopedEnv proxy("http_proxy", "http://host-proxy.example:8080/");
    HANDLE direct = Establish(Destination(0));
    HANDLE wap = Establish(Destination(1));
    EXPECT_FALSE(Proxy(direct).dwEnable);
    const PROXY_CONFIG config = Proxy(wap);
    EXPECT_TRUE(config.dwEnable);
    EXPECT_EQ(Wide(config.szProxyServer), u"10.0.0.1:80");
    EXPECT_EQ(ConnMgrReleaseConnection(direct, 0), S_OK);
    EXPECT_EQ(ConnMgrReleaseConnection(wap, 0), S_OK);
}

TEST_F(ConnMgrProviderMessage, RejectsWrongProviderSizeAndHandle) {
    HANDLE connection = Establish(IID_DestNetInternet);
    PROXY_CONFIG config{};
    config.dwType = CONNMGR_FLAG_PROXY_HTTP;
    auto* params = reinterpret_cast<PBYTE>(&config);
    EXPECT_EQ(::ConnMgrProviderMessage(connection, &IID_ConnPrv_IProxyExtension, nullptr, 0, 0,
                                       params, sizeof(config) - 2),
              E_INVALIDARG);
    EXPECT_EQ(::ConnMgrProviderMessage(connection, &IID_DestNetInternet, nullptr, 0, 0, params,
                                       sizeof(config)),
              E_NOTIMPL);
    config.dwType = 0x40;
    EXPECT_EQ(::ConnMgrProviderMessage(connection, &IID_ConnPrv_IProxyExtension, nullptr, 0, 0,
                                       params, sizeof(config)),
              E_INVALIDARG);
    EXPECT_EQ(ConnMgrReleaseConnection(connection, 0), S_OK);
    Proxy(connection, E_HANDLE);
}
