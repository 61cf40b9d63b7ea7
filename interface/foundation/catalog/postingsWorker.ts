// The worker that builds the search postings off the page's thread.
import { workerSelf } from '../platform/browser';
import { foldedClass, postingsJobHandler, type PostingsMessage } from './postingsJob';

const scope = workerSelf<PostingsMessage>();
const handle = postingsJobHandler((answer, transfer) => scope.postMessage(answer, transfer));
scope.onmessage = (event) => handle(event.data);
// Ready before the page's first slice arrives.
foldedClass();
