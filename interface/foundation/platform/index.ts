// The page library of the desktop shell.
export { invoke, isDesktop, listen, bytesArg } from './shell';
export type { ArgsOf, ShellBridge } from './shell';
export { COMMAND_NAMES } from './commands';
export type { CommandArgs, CommandName, CommandResult, NativeCommands } from './commands';
export { bridgeFetch } from './http';
export type { BridgeFetchInit } from './http';
export { MAIN_WINDOW, destroyWindow, minimizeWindow, isFullscreen, setFullscreen, onCloseRequested, reloadInterface } from './window';
export type { CloseRequest } from './window';
