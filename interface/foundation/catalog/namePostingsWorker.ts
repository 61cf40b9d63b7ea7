// The worker that builds the name postings off the page's thread.
import { answerNamePostingsJob, type NamePostingsJob } from './namePostings';

interface WorkerScope {
  onmessage: ((event: MessageEvent<NamePostingsJob>) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;
scope.onmessage = (event) => {
  const { answer, transfer } = answerNamePostingsJob(event.data);
  scope.postMessage(answer, transfer);
};
