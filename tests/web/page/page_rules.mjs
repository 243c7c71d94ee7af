// Loads the control page's rules (the plain functions at the top of its one inline script)
// without a browser: the script sees no document and publishes them instead of starting.
import { readFileSync } from "node:fs";
import vm from "node:vm";

export function pageScript(html) {
  const open = html.indexOf("<script>");
  const close = html.indexOf("</script>", open);
  if (open < 0 || close < 0) throw new Error("the page has no inline script");
  return html.slice(open + "<script>".length, close);
}

export function loadRules(pagePath) {
  const context = vm.createContext({});
  vm.runInContext(pageScript(readFileSync(pagePath, "utf8")), context, { filename: pagePath });
  return context.OvrexPageRules;
}
