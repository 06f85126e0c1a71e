import { invoke } from '../shell/bridge';

/** The commands the launcher sends; any of them can be replaced, the rest go to the bridge. */
export type CommandLayer = Partial<Record<string, (args: Record<string, unknown>) => Promise<unknown>>>;

export function commandCaller(layer: CommandLayer | undefined) {
  return <T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> => {
    const own = layer?.[cmd];
    return (own ? own(args) : invoke(cmd, args)) as Promise<T>;
  };
}
