// The count of terminal dialogs on screen: while one is open a payment is in progress, and a
// forced log-out or a hold of the cart waits for it.
let openDialogs = 0;

/** Counts one dialog until the returned release is called (once; later calls do nothing). */
export function trackTerminalDialog(): () => void {
  openDialogs++;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    openDialogs--;
  };
}

export function isTerminalBusy(): boolean {
  return openDialogs > 0;
}
