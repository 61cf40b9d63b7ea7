// The worker that builds the search postings off the page's thread.
import { foldedClass, postingsJobHandler, type PostingsMessage } from './postingsJob';

interface WorkerScope {
  onmessage: ((event: MessageEvent<PostingsMessage>) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;
const handle = postingsJobHandler((answer, transfer) => scope.postMessage(answer, transfer));
scope.onmessage = (event) => handle(event.data);
// Ready before the page's first slice arrives.
foldedClass();
