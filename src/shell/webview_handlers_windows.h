#pragma once

#include <WebView2.h>

#include "shell/com_handler_windows.h"

namespace morvane::shell {

// The callbacks the window uses, each answered by a function.
using EnvironmentCreated = ComHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                      ICoreWebView2Environment*>;
using ControllerCreated = ComHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                     IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                     ICoreWebView2Controller*>;
using ScriptAdded =
    ComHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
               IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using WebMessageReceived =
    ComHandler<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler,
               ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using ResourceRequested = ComHandler<ICoreWebView2WebResourceRequestedEventHandler,
                                     IID_ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                     ICoreWebView2WebResourceRequestedEventArgs*>;
using NavigationStarting =
    ComHandler<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler,
               ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested =
    ComHandler<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler,
               ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;
using FrameNavigationStarting = NavigationStarting;
using DownloadStarting =
    ComHandler<ICoreWebView2DownloadStartingEventHandler, IID_ICoreWebView2DownloadStartingEventHandler,
               ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*>;
using ContextMenuRequested = ComHandler<ICoreWebView2ContextMenuRequestedEventHandler,
                                        IID_ICoreWebView2ContextMenuRequestedEventHandler, ICoreWebView2*,
                                        ICoreWebView2ContextMenuRequestedEventArgs*>;
using PermissionRequested =
    ComHandler<ICoreWebView2PermissionRequestedEventHandler, IID_ICoreWebView2PermissionRequestedEventHandler,
               ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*>;
using NewBrowserVersionAvailable =
    ComHandler<ICoreWebView2NewBrowserVersionAvailableEventHandler,
               IID_ICoreWebView2NewBrowserVersionAvailableEventHandler, ICoreWebView2Environment*, IUnknown*>;
using ProcessFailed =
    ComHandler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
               ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;

}  // namespace morvane::shell
