// One database of the shell's SQL bridge. Every call is one statement with bound parameters.
import { invoke as shellInvoke } from '../platform/shell';

export type Invoke = (name: string, args: Record<string, unknown>) => Promise<unknown>;

export interface SqlConnection {
  /** Rows affected and the last inserted row id. */
  execute(query: string, values?: readonly unknown[]): Promise<[number, number]>;
  select<T = Record<string, unknown>>(query: string, values?: readonly unknown[]): Promise<T[]>;
}

/** Loads "sqlite:<file>" and answers statements on the handle the bridge gives back. */
export async function openSqlConnection(file: string, call: Invoke = shellInvoke): Promise<SqlConnection> {
  const db = String(await call('plugin:sql|load', { db: `sqlite:${file}` }));
  return {
    async execute(query, values = []) {
      const answer = (await call('plugin:sql|execute', { db, query, values: [...values] })) as [number, number];
      return answer;
    },
    async select<T>(query: string, values: readonly unknown[] = []) {
      return (await call('plugin:sql|select', { db, query, values: [...values] })) as T[];
    },
  };
}
