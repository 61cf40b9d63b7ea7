// One chain of read-modify-write steps: each step starts when the one before has ended, and a
// step that failed rejects only its own caller.
export class StepChain {
  private tail: Promise<unknown> = Promise.resolve();

  run<T>(step: () => Promise<T>): Promise<T> {
    const result = this.tail.then(step);
    this.tail = result.catch(() => undefined);
    return result;
  }
}
