// The annotate window's view. The editor arrives in a later step; until then
// the window shows an empty view.
export default function AnnotateWindow() {
  return <div className="annotate-window" data-empty="true" />;
}
