<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AccountButton</name>
    <message>
        <source>Signed in as %1</source>
        <translation>已登录为 %1</translation>
    </message>
    <message>
        <source>Click to sign out</source>
        <translation>点击退出登录</translation>
    </message>
    <message>
        <source>Sign out</source>
        <translation>退出登录</translation>
    </message>
</context>
<context>
    <name>Analysis</name>
    <message>
        <source>author&apos;s claim</source>
        <translation>作者观点</translation>
    </message>
    <message>
        <source>supported by experiment</source>
        <translation>有实验支持</translation>
    </message>
    <message>
        <source>speculation</source>
        <translation>推测</translation>
    </message>
    <message>
        <source>AI analysis</source>
        <translation>AI 分析</translation>
    </message>
    <message>
        <source>highly relevant</source>
        <translation>高度相关</translation>
    </message>
    <message>
        <source>somewhat relevant</source>
        <translation>部分相关</translation>
    </message>
    <message>
        <source>barely relevant</source>
        <translation>关系不大</translation>
    </message>
    <message>
        <source>relevance unclear</source>
        <translation>相关性不明</translation>
    </message>
    <message>
        <source>Read the whole paper</source>
        <translation>通读全文</translation>
    </message>
    <message>
        <source>Read method + experiments</source>
        <translation>读方法 + 实验</translation>
    </message>
    <message>
        <source>Use as background / related work</source>
        <translation>用作背景 / 相关工作</translation>
    </message>
    <message>
        <source>Low relevance to this project</source>
        <translation>与本项目关系不大</translation>
    </message>
    <message>
        <source>Not enough information — check by hand</source>
        <translation>信息不足——请人工核对</translation>
    </message>
    <message>
        <source>What this paper is</source>
        <translation>这篇论文是什么</translation>
    </message>
    <message>
        <source>Background &amp; terminology</source>
        <translation>背景与术语</translation>
    </message>
    <message>
        <source>Method, step by step</source>
        <translation>方法逐步解析</translation>
    </message>
    <message>
        <source>Experiments</source>
        <translation>实验</translation>
    </message>
    <message>
        <source>Contributions</source>
        <translation>贡献</translation>
    </message>
    <message>
        <source>Critical reading</source>
        <translation>批判性阅读</translation>
    </message>
    <message>
        <source>Limitations</source>
        <translation>局限</translation>
    </message>
    <message>
        <source>Reproducibility</source>
        <translation>可复现性</translation>
    </message>
    <message>
        <source>What to do next</source>
        <translation>下一步做什么</translation>
    </message>
    <message>
        <source>Categories</source>
        <translation>分类</translation>
    </message>
    <message>
        <source>Research map</source>
        <translation>研究地图</translation>
    </message>
    <message>
        <source>Consensus &amp; conflicts</source>
        <translation>共识与分歧</translation>
    </message>
    <message>
        <source>How the field moved</source>
        <translation>领域演进</translation>
    </message>
    <message>
        <source>Coverage of this library</source>
        <translation>本文库的覆盖情况</translation>
    </message>
    <message>
        <source>Candidate openings</source>
        <translation>潜在研究机会</translation>
    </message>
    <message>
        <source>What to read and try next</source>
        <translation>接下来读什么、试什么</translation>
    </message>
</context>
<context>
    <name>AnalysisExporter</name>
    <message>
        <source>There is nothing to export yet.</source>
        <translation>还没有可以导出的内容。</translation>
    </message>
    <message>
        <source>No file was chosen for the export.</source>
        <translation>没有选择导出的文件。</translation>
    </message>
    <message>
        <source>Could not write %1: %2.</source>
        <translation>无法写入 %1：%2。</translation>
    </message>
    <message>
        <source>unverified</source>
        <translation>未核实</translation>
    </message>
    <message>
        <source>p%1</source>
        <translation>第%1页</translation>
    </message>
    <message>
        <source>%1, p%2</source>
        <translation>%1，第%2页</translation>
    </message>
    <message>
        <source>new here</source>
        <translation>本文新提出</translation>
    </message>
    <message>
        <source>prior work</source>
        <translation>已有工作</translation>
    </message>
    <message>
        <source>Acknowledged by the authors</source>
        <translation>作者承认的</translation>
    </message>
    <message>
        <source>Not acknowledged</source>
        <translation>作者未承认的</translation>
    </message>
    <message>
        <source>Threats to validity</source>
        <translation>效度威胁</translation>
    </message>
    <message>
        <source>Practical constraints</source>
        <translation>实际限制</translation>
    </message>
    <message>
        <source>Still open</source>
        <translation>尚未解决</translation>
    </message>
    <message>
        <source>Questions for the authors or a supervisor</source>
        <translation>可以问作者或导师的问题</translation>
    </message>
    <message>
        <source>Directions</source>
        <translation>方向</translation>
    </message>
    <message>
        <source>Smallest experiments</source>
        <translation>最小实验</translation>
    </message>
    <message>
        <source>Worth reading next</source>
        <translation>接下来值得读的</translation>
    </message>
    <message>
        <source>What would block a reproduction</source>
        <translation>复现可能受阻之处</translation>
    </message>
    <message>
        <source>What to learn first</source>
        <translation>需要先学的</translation>
    </message>
    <message>
        <source>no evidence found</source>
        <translation>未找到证据</translation>
    </message>
    <message>
        <source>Verdict:</source>
        <translation>结论：</translation>
    </message>
    <message>
        <source>The problem</source>
        <translation>问题</translation>
    </message>
    <message>
        <source>Why it matters</source>
        <translation>为何重要</translation>
    </message>
    <message>
        <source>What they did</source>
        <translation>他们做了什么</translation>
    </message>
    <message>
        <source>Main results</source>
        <translation>主要结果</translation>
    </message>
    <message>
        <source>Contributions</source>
        <translation>贡献</translation>
    </message>
    <message>
        <source>Limitations</source>
        <translation>局限</translation>
    </message>
    <message>
        <source>Read first</source>
        <translation>优先阅读</translation>
    </message>
    <message>
        <source>Close reading</source>
        <translation>精读</translation>
    </message>
    <message>
        <source>Interpreted by Vellora. Every statement carries where it came from, and every page reference was checked against the paper before it was written down.</source>
        <translation>由 Vellora 解读。每条陈述都注明了出处，每个页码引用在写下之前都已与论文核对过。</translation>
    </message>
    <message>
        <source>Quick interpretation</source>
        <translation>快速解读</translation>
    </message>
    <message>
        <source>My notes</source>
        <translation>我的笔记</translation>
    </message>
    <message>
        <source>Generated by %1 over %2 papers, %3</source>
        <translation>由 %1 基于 %2 篇论文生成，%3</translation>
    </message>
    <message>
        <source>Generated by %1, %2</source>
        <translation>由 %1 生成，%2</translation>
    </message>
    <message>
        <source>Restored by %1, %2</source>
        <translation>由 %1 恢复，%2</translation>
    </message>
    <message>
        <source>Edited by %1, %2</source>
        <translation>由 %1 编辑，%2</translation>
    </message>
    <message>
        <source>Out of date: papers have been interpreted since this was made.</source>
        <translation>已过时：生成之后又有论文完成了解读。</translation>
    </message>
    <message>
        <source>Out of date: the research profile has changed since this was made.</source>
        <translation>已过时：生成之后研究概况已有改动。</translation>
    </message>
    <message>
        <source>Out of date: this was made with another model than the one set now.</source>
        <translation>已过时：生成时使用的模型与当前设置的模型不同。</translation>
    </message>
    <message>
        <source>Research report</source>
        <translation>研究报告</translation>
    </message>
    <message>
        <source>Generated by Vellora from the interpretations of the papers in this project. It describes this collection, not the field: work that is not collected here is not work that does not exist.</source>
        <translation>由 Vellora 根据本项目中论文的解读生成。它描述的是这批文献，而不是整个领域：这里没有收集的工作，并不等于不存在的工作。</translation>
    </message>
    <message>
        <source>The project</source>
        <translation>项目</translation>
    </message>
    <message>
        <source>The papers</source>
        <translation>论文</translation>
    </message>
</context>
<context>
    <name>AnalysisJob</name>
    <message>
        <source>This model accepts a smaller answer than we asked for. Lower “Max output tokens” in Settings → Interpretation.</source>
        <translation>该模型能接受的回答长度小于我们的请求。请在“设置 → 解读”中调低“最大输出 token 数”。</translation>
    </message>
    <message>
        <source>The paper is longer than this model&apos;s context window. Lower “Context window” in Settings → Model so less of the paper is sent, or use a model with a bigger window.</source>
        <translation>论文长度超出了该模型的上下文窗口。请在“设置 → 模型”中调低“上下文窗口”，以减少发送的论文内容，或改用上下文窗口更大的模型。</translation>
    </message>
</context>
<context>
    <name>AnalysisListModel</name>
    <message>
        <source>(untitled)</source>
        <translation>（无标题）</translation>
    </message>
</context>
<context>
    <name>AnalysisPane</name>
    <message>
        <source>Interpretation</source>
        <translation>解读</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Regenerate</source>
        <translation>重新生成</translation>
    </message>
    <message>
        <source>Interpret</source>
        <translation>解读</translation>
    </message>
    <message>
        <source>The paper, the research profile or the model has changed since this was written — it may be out of date.</source>
        <translation>论文、研究概况或模型在写成之后已有变化——内容可能已过时。</translation>
    </message>
    <message>
        <source>Written by %1. Regenerate to make your own.</source>
        <translation>由 %1 撰写。重新生成即可得到你自己的版本。</translation>
    </message>
    <message>
        <source>Written by %1.</source>
        <translation>由 %1 撰写。</translation>
    </message>
    <message>
        <source>Not saved: sign in and pick a project you can write to, and interpretations are kept and shared.</source>
        <translation>未保存：登录并选择一个你可写入的项目后，解读会被保存并共享。</translation>
    </message>
    <message>
        <source>Not saved: it was made while you were signed out. Regenerate to keep and share it.</source>
        <translation>未保存：它是在你未登录时生成的。重新生成即可保存并共享。</translation>
    </message>
    <message>
        <source>Not saved: it was made while no project was chosen. Regenerate to keep and share it.</source>
        <translation>未保存：它是在未选择项目时生成的。重新生成即可保存并共享。</translation>
    </message>
    <message>
        <source>Not saved: it was made while you could only read this project. Regenerate to keep and share it.</source>
        <translation>未保存：它是在你对此项目只有只读权限时生成的。重新生成即可保存并共享。</translation>
    </message>
    <message>
        <source>Not saved: the project did not take it. Regenerate to try again.</source>
        <translation>未保存：项目未能接收它。请重新生成再试一次。</translation>
    </message>
    <message>
        <source>Not enough usable text: %1</source>
        <translation>可用文本不足：%1</translation>
    </message>
    <message>
        <source>The paper was too long to send in full — only the first %1 of %2 paragraphs were read.</source>
        <translation>论文过长，无法全文发送——只读取了 %2 段中的前 %1 段。</translation>
    </message>
    <message>
        <source>Export failed: %1</source>
        <translation>导出失败：%1</translation>
    </message>
    <message>
        <source>Quick</source>
        <translation>速读</translation>
    </message>
    <message>
        <source>Close read (%1/%2)</source>
        <translation>精读（%1/%2）</translation>
    </message>
    <message>
        <source>Close read</source>
        <translation>精读</translation>
    </message>
    <message>
        <source>Notes (%1)</source>
        <translation>笔记（%1）</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>笔记</translation>
    </message>
    <message>
        <source>A quick interpretation says what the paper is about, how relevant it is to this project, what to read first, and where each statement comes from — with every citation checked against the paper itself.</source>
        <translation>速读会说明论文讲什么、与本项目的相关程度、应先读哪里，以及每条陈述的来源——每处引用都已对照论文原文核实。</translation>
    </message>
    <message>
        <source>Tip: fill in the project&apos;s research profile first (toolbar → Profile). Relevance and reading advice are judged against it.</source>
        <translation>提示：请先填写项目的研究概况（工具栏 → 研究概况）。相关性和阅读建议都以它为准。</translation>
    </message>
    <message>
        <source>Interpret this paper</source>
        <translation>解读这篇论文</translation>
    </message>
    <message>
        <source>Discard this interpretation</source>
        <translation>丢弃此解读</translation>
    </message>
    <message>
        <source>Restore the previous version</source>
        <translation>恢复上一个版本</translation>
    </message>
    <message>
        <source>Export this paper as Markdown…</source>
        <translation>将此论文导出为 Markdown…</translation>
    </message>
    <message>
        <source>Export interpretation</source>
        <translation>导出解读</translation>
    </message>
</context>
<context>
    <name>AnalysisService</name>
    <message>
        <source>This paper is being interpreted in a batch run right now. Try again when the batch has finished with it.</source>
        <translation>这篇论文正在批量运行中解读。请等批量运行处理完它后再试。</translation>
    </message>
    <message>
        <source>No model is configured. Open Settings to add a model and API key.</source>
        <translation>尚未配置模型。请打开“设置”添加模型和 API 密钥。</translation>
    </message>
    <message>
        <source>Split the paper into paragraphs first.</source>
        <translation>请先把论文切分为段落。</translation>
    </message>
    <message>
        <source>This paper is still being interpreted for another project. Try again once that is done.</source>
        <translation>这篇论文仍在为另一个项目生成解读。请等它完成后再试。</translation>
    </message>
    <message>
        <source>You can only read this project: an interpretation you run here is shown to you and not saved.</source>
        <translation>你对此项目只有阅读权限：在这里运行的解读只显示给你，不会保存。</translation>
    </message>
    <message>
        <source>You are signed out: an interpretation you run here is shown to you and not saved. Sign in to keep it.</source>
        <translation>你尚未登录：在这里运行的解读只显示给你，不会保存。登录后即可保存。</translation>
    </message>
    <message>
        <source>No project is chosen: an interpretation you run here is shown to you and not saved. Choose or create a project to keep it.</source>
        <translation>尚未选择项目：在这里运行的解读只显示给你，不会保存。选择或新建一个项目即可保存。</translation>
    </message>
    <message>
        <source>No model is configured for interpretations. Open Settings to pick one.</source>
        <translation>尚未为解读配置模型。请打开“设置”选择一个模型。</translation>
    </message>
    <message>
        <source>Open a paper and segment it first.</source>
        <translation>请先打开一篇论文并完成分段。</translation>
    </message>
    <message>
        <source>Interpret</source>
        <translation>解读</translation>
    </message>
    <message>
        <source>There is no paper to interpret.</source>
        <translation>没有可解读的论文。</translation>
    </message>
    <message>
        <source>The interpretation is shown but could not be saved to the project.</source>
        <translation>解读已显示，但未能保存到项目中。</translation>
    </message>
    <message>
        <source>Shown, not saved: you are signed out.</source>
        <translation>已显示，未保存：你尚未登录。</translation>
    </message>
    <message>
        <source>Shown, not saved: no project is chosen.</source>
        <translation>已显示，未保存：尚未选择项目。</translation>
    </message>
    <message>
        <source>Shown, not saved: you can only read this project.</source>
        <translation>已显示，未保存：你对此项目只有阅读权限。</translation>
    </message>
    <message>
        <source>Close read</source>
        <translation>精读</translation>
    </message>
    <message>
        <source>The paper is no longer open.</source>
        <translation>该论文已不再打开。</translation>
    </message>
    <message>
        <source>The close reading is shown but could not be saved to the project.</source>
        <translation>精读结果已显示，但未能保存到项目中。</translation>
    </message>
    <message>
        <source>The interpretation could not be saved to its project.</source>
        <translation>解读未能保存到其所属项目。</translation>
    </message>
    <message>
        <source>The note could not be saved. Sign in and choose a project you may edit.</source>
        <translation>笔记未能保存。请登录并选择一个你可以编辑的项目。</translation>
    </message>
</context>
<context>
    <name>AnthropicClient</name>
    <message>
        <source>Anthropic error</source>
        <translation>Anthropic 错误</translation>
    </message>
    <message>
        <source>The server&apos;s answer could not be read.</source>
        <translation>无法读取服务器的响应。</translation>
    </message>
</context>
<context>
    <name>AppearancePage</name>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>UI language</source>
        <translation>界面语言</translation>
    </message>
    <message>
        <source>Font sizes (px)</source>
        <translation>字号（像素）</translation>
    </message>
    <message>
        <source>Chapter menu</source>
        <translation>章节菜单</translation>
    </message>
    <message>
        <source>Interpretation</source>
        <translation>解读</translation>
    </message>
    <message>
        <source>Paragraphs</source>
        <translation>段落</translation>
    </message>
    <message>
        <source>Chat</source>
        <translation>对话</translation>
    </message>
    <message>
        <source>Each pane&apos;s body text. Headings in that pane scale with it.</source>
        <translation>各面板的正文字号，面板中的标题随之缩放。</translation>
    </message>
    <message>
        <source>Remote desktop</source>
        <translation>远程桌面</translation>
    </message>
    <message>
        <source>Draw in software</source>
        <translation>软件绘制</translation>
    </message>
    <message>
        <source>Over Remote Desktop there is no graphics card to draw with, so the usual path renders every frame as one big picture and sends the whole thing. Drawing in software instead repaints only what changed, and the small hover animations are switched off. Takes effect the next time the app starts.</source>
        <translation>通过远程桌面使用时没有显卡可用，常规方式会把每一帧渲染成一整张图片并整体发送。改用软件绘制后只重绘有变化的部分，并关闭细小的悬停动画。下次启动应用时生效。</translation>
    </message>
    <message>
        <source>This session is drawing in software.</source>
        <translation>本次会话正在使用软件绘制。</translation>
    </message>
</context>
<context>
    <name>AuthController</name>
    <message>
        <source>Signing in is not available in this version yet.</source>
        <translation type="vanished">此版本尚不支持登录。</translation>
    </message>
    <message>
        <source>Sign-in timed out. Try again.</source>
        <translation>登录超时，请重试。</translation>
    </message>
    <message>
        <source>The server address must start with https:// (plain http only for this computer).</source>
        <translation>服务器地址必须以 https:// 开头（仅本机地址可使用 http）。</translation>
    </message>
    <message>
        <source>Signed out.</source>
        <translation>已退出登录。</translation>
    </message>
    <message>
        <source>Your session could not be saved in the system&apos;s credential store. You will have to sign in again at the next start.</source>
        <translation>无法将会话保存到系统凭据存储中。下次启动时需要重新登录。</translation>
    </message>
    <message>
        <source>Could not start the local sign-in listener.</source>
        <translation>无法启动本地登录监听器。</translation>
    </message>
    <message>
        <source>Could not open a browser for CAS sign-in.</source>
        <translation>无法打开浏览器进行 CAS 登录。</translation>
    </message>
    <message>
        <source>Continue sign-in in your browser…</source>
        <translation>请在浏览器中继续登录…</translation>
    </message>
    <message>
        <source>Sign-in rejected (state mismatch).</source>
        <translation>登录被拒绝（状态不匹配）。</translation>
    </message>
    <message>
        <source>CAS sign-in failed: %1.</source>
        <translation>CAS 登录失败：%1。</translation>
    </message>
    <message>
        <source>CAS sign-in returned no token.</source>
        <translation>CAS 登录未返回令牌。</translation>
    </message>
    <message>
        <source>Signed in.</source>
        <translation>已登录。</translation>
    </message>
    <message>
        <source>Your session has ended. Sign in again.</source>
        <translation>你的登录会话已结束，请重新登录。</translation>
    </message>
    <message>
        <source>Your session has ended: its last renewal had not reached the system&apos;s credential store when Vellora closed, so the server no longer accepts the session stored. Sign in again.</source>
        <translation>你的登录会话已结束：上次续期的会话在 Vellora 关闭时尚未存入系统凭据存储，服务器已不再接受所存的会话。请重新登录。</translation>
    </message>
    <message>
        <source>Your saved session does not record which account server signed you in, so it was not sent to %1. Sign in again.</source>
        <translation>你保存的登录会话没有记录是哪个账户服务器让你登录的，因此没有发送到 %1。请重新登录。</translation>
    </message>
    <message>
        <source>The account server is now %1, but your session was made with %2, so it was not sent to %1. Sign in there, or set the server address back to %2 and start Vellora again.</source>
        <translation>账户服务器现在是 %1，但你的登录会话是在 %2 建立的，因此没有发送到 %1。请在那里登录，或把服务器地址改回 %2 后重新启动 Vellora。</translation>
    </message>
</context>
<context>
    <name>BatchAnalysisRun</name>
    <message>
        <source>Its close reading was discarded during the run and was not written again.</source>
        <translation type="vanished">它的精读在运行期间被丢弃，未再写入。</translation>
    </message>
    <message>
        <source>Cancelled.</source>
        <translation>已取消。</translation>
    </message>
    <message>
        <source>%1 close-read, %2 failed, %3 already done.</source>
        <translation type="vanished">已精读 %1 篇，失败 %2 篇，%3 篇此前已完成。</translation>
    </message>
    <message>
        <source>%1 interpreted, %2 failed, %3 already done.</source>
        <translation>已解读 %1 篇，失败 %2 篇，%3 篇此前已完成。</translation>
    </message>
    <message>
        <source>%1 of %2 could not be close-read.</source>
        <translation>%2 篇中有 %1 篇无法精读。</translation>
    </message>
    <message>
        <source>%1 of %2 could not be interpreted.</source>
        <translation>%2 篇中有 %1 篇无法解读。</translation>
    </message>
    <message>
        <source>Interpreting %1 first…</source>
        <translation>正在先解读《%1》…</translation>
    </message>
    <message>
        <source>Interpreting %1…</source>
        <translation>正在解读《%1》…</translation>
    </message>
    <message>
        <source>The result could not be stored in this project.</source>
        <translation>结果无法保存到此项目中。</translation>
    </message>
    <message>
        <source>%1 — %2 (%3/%4)</source>
        <translation>%1 — %2（%3/%4）</translation>
    </message>
    <message>
        <source>Only %1 of the %2 parts came back.</source>
        <translation>%2 个部分中只返回了 %1 个。</translation>
    </message>
    <message>
        <source>%1 close-read, %2 failed, %3 left as they were.</source>
        <translation>已精读 %1 篇，失败 %2 篇，%3 篇保持原样。</translation>
    </message>
    <message>
        <source>The close reading of %1 was discarded during the run and was not written again.</source>
        <translation>《%1》的精读在运行期间被丢弃，未再写入。</translation>
    </message>
    <message>
        <source>Waiting for %1: another run is interpreting it right now.</source>
        <translation>正在等待《%1》：另一次运行正在解读它。</translation>
    </message>
    <message>
        <source>Paused: the run goes on when its project is open again.</source>
        <translation>已暂停：再次打开其所属项目时将继续运行。</translation>
    </message>
</context>
<context>
    <name>BatchAnalysisService</name>
    <message>
        <source>No model is configured for interpretations.</source>
        <translation>尚未配置用于解读的模型。</translation>
    </message>
    <message>
        <source>Sign in and pick a project you can write to.</source>
        <translation>请登录并选择一个你有写入权限的项目。</translation>
    </message>
    <message>
        <source>Close-read the library</source>
        <translation>精读文献库</translation>
    </message>
    <message>
        <source>Interpret the library</source>
        <translation>解读文献库</translation>
    </message>
    <message>
        <source>Queued…</source>
        <translation>排队中…</translation>
    </message>
    <message>
        <source>Cancelled.</source>
        <translation>已取消。</translation>
    </message>
    <message>
        <source>Pick a project you can write to.</source>
        <translation>请选择一个你有写入权限的项目。</translation>
    </message>
    <message>
        <source>You can only read this project. An owner can make you an editor.</source>
        <translation>您对此项目只有阅读权限。项目所有者可以将您设为编辑者。</translation>
    </message>
</context>
<context>
    <name>BatchProgress</name>
    <message>
        <source>Stop the run</source>
        <translation>停止运行</translation>
    </message>
</context>
<context>
    <name>BlockList</name>
    <message>
        <source>heading</source>
        <translation>标题</translation>
    </message>
    <message>
        <source>caption</source>
        <translation>图注</translation>
    </message>
    <message>
        <source>list item</source>
        <translation>列表项</translation>
    </message>
    <message>
        <source>equation</source>
        <translation>公式</translation>
    </message>
    <message>
        <source>paragraph</source>
        <translation>段落</translation>
    </message>
    <message>
        <source>translated</source>
        <translation>已翻译</translation>
    </message>
    <message>
        <source>translating</source>
        <translation>翻译中</translation>
    </message>
    <message>
        <source>queued</source>
        <translation>排队中</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>skipped</source>
        <translation>已跳过</translation>
    </message>
    <message>
        <source>Paragraphs</source>
        <translation>段落</translation>
    </message>
    <message>
        <source>Paragraphs (%1 · %2 translated)</source>
        <translation>段落（%1 · 已翻译 %2）</translation>
    </message>
    <message>
        <source>Paragraphs (%1)</source>
        <translation>段落（%1）</translation>
    </message>
    <message>
        <source>Segmenting…</source>
        <translation>正在切分…</translation>
    </message>
    <message>
        <source>Extracting paragraphs…</source>
        <translation>正在提取段落…</translation>
    </message>
    <message>
        <source>No paragraphs (load failed).</source>
        <translation>没有段落（加载失败）。</translation>
    </message>
    <message>
        <source>This paper hasn&apos;t been split into paragraphs yet.</source>
        <translation>这篇论文尚未切分段落。</translation>
    </message>
    <message>
        <source>Open a PDF to see extracted text.</source>
        <translation>打开 PDF 以查看提取的文本。</translation>
    </message>
    <message>
        <source>split by %1</source>
        <translation>由 %1 切分</translation>
    </message>
    <message>
        <source>These paragraphs came from the project. Re-segmenting makes them yours.</source>
        <translation>这些段落来自项目。重新切分后将成为你自己的段落。</translation>
    </message>
    <message>
        <source>translating %1/%2…</source>
        <translation>正在翻译 %1/%2…</translation>
    </message>
    <message>
        <source>%1 failed</source>
        <translation>%1 个失败</translation>
    </message>
    <message>
        <source>1 other paper translating</source>
        <translation>另有 1 篇论文正在翻译</translation>
    </message>
    <message>
        <source>%1 other papers translating</source>
        <translation>另有 %1 篇论文正在翻译</translation>
    </message>
    <message>
        <source>Closing a paper&apos;s tab stops its translation.</source>
        <translation>关闭论文的标签页会停止其翻译。</translation>
    </message>
    <message>
        <source>Segment paragraphs</source>
        <translation>切分段落</translation>
    </message>
    <message>
        <source>This PDF is locked. Enter its password to see its paragraphs.</source>
        <translation>此 PDF 已加密。输入密码后即可查看其段落。</translation>
    </message>
    <message>
        <source>These paragraphs came from the project; who split them shows once your account is known. Re-segmenting makes them yours.</source>
        <translation>这些段落来自项目；确认你的账户后会显示切分者。重新切分后将成为你自己的段落。</translation>
    </message>
</context>
<context>
    <name>BlockMenu</name>
    <message>
        <source>Ask AI about this</source>
        <translation>向 AI 提问</translation>
    </message>
    <message>
        <source>Translate this paragraph</source>
        <translation>翻译此段落</translation>
    </message>
    <message>
        <source>Split here</source>
        <translation>在此拆分</translation>
    </message>
    <message>
        <source>Merge with previous</source>
        <translation>与上一段合并</translation>
    </message>
    <message>
        <source>Merge with next</source>
        <translation>与下一段合并</translation>
    </message>
    <message>
        <source>Delete paragraph</source>
        <translation>删除段落</translation>
    </message>
    <message>
        <source>The paragraphs were replaced while the menu was open, and the one you pressed is no longer there, so nothing was changed. Right-click a paragraph again.</source>
        <translation>菜单打开期间段落已被替换，您点按的段落已不在其中，因此没有做任何更改。请重新右键点击段落。</translation>
    </message>
</context>
<context>
    <name>BlockRow</name>
    <message>
        <source>p.%1 · %2</source>
        <translation>第 %1 页 · %2</translation>
    </message>
    <message>
        <source>Src</source>
        <translation>原文</translation>
    </message>
    <message>
        <source>Hide source text</source>
        <translation>隐藏原文</translation>
    </message>
    <message>
        <source>Show source text</source>
        <translation>显示原文</translation>
    </message>
    <message>
        <source>Trans</source>
        <translation>译文</translation>
    </message>
    <message>
        <source>Hide translation</source>
        <translation>隐藏译文</translation>
    </message>
    <message>
        <source>Show translation</source>
        <translation>显示译文</translation>
    </message>
    <message>
        <source>from %1</source>
        <translation>来自 %1</translation>
    </message>
    <message>
        <source>Translated by %1, shared through the project. Translating this paragraph yourself replaces it.</source>
        <translation>由 %1 翻译，通过项目共享。自行翻译此段落将替换该译文。</translation>
    </message>
    <message>
        <source>Shared through the project; who translated it shows once your account is known. Translating this paragraph yourself replaces it.</source>
        <translation>通过项目共享；确认你的账户后会显示译者。自行翻译此段落将替换该译文。</translation>
    </message>
</context>
<context>
    <name>ChangelogDialog</name>
    <message>
        <source>(changelog unavailable)</source>
        <translation>（更新日志不可用）</translation>
    </message>
    <message>
        <source>What&apos;s new in v%1</source>
        <translation>v%1 更新内容</translation>
    </message>
</context>
<context>
    <name>ChatHistoryCache</name>
    <message>
        <source>Chat</source>
        <translation>对话</translation>
    </message>
</context>
<context>
    <name>ChatPane</name>
    <message>
        <source>New session</source>
        <translation>新建会话</translation>
    </message>
    <message>
        <source>Chat (%1)</source>
        <translation>对话（%1）</translation>
    </message>
    <message>
        <source>Chat</source>
        <translation>对话</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清空</translation>
    </message>
    <message>
        <source>Clear messages in the current session</source>
        <translation>清空当前会话中的消息</translation>
    </message>
    <message>
        <source>Ask a question about this paper.</source>
        <translation>就这篇论文提一个问题。</translation>
    </message>
    <message>
        <source>Open a PDF first.</source>
        <translation>请先打开一个 PDF。</translation>
    </message>
    <message>
        <source>Ask about the paper…  (Ctrl+Enter to send)</source>
        <translation>就论文提问…  （Ctrl+Enter 发送）</translation>
    </message>
    <message>
        <source>Ask about the paper…  (Enter to send, Shift+Enter for a new line)</source>
        <translation>就论文提问…  （Enter 发送，Shift+Enter 换行）</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>发送</translation>
    </message>
</context>
<context>
    <name>ChatService</name>
    <message>
        <source>New chat</source>
        <translation>新对话</translation>
    </message>
    <message>
        <source>LLM is not configured. Open Settings to add a model and API key.</source>
        <translation>尚未配置 LLM。请打开“设置”添加模型和 API 密钥。</translation>
    </message>
    <message>
        <source>Interrupted.</source>
        <translation>已中断。</translation>
    </message>
    <message>
        <source>The chat history of this paper could not be read from %1 (%2). It is left as it is; this chat is kept beside that file and joins it once the file can be read again.</source>
        <translation>这篇论文的聊天记录无法从 %1 读取（%2）。文件保持原样；本次聊天保存在该文件旁边，等该文件能再次读取时并入其中。</translation>
    </message>
    <message>
        <source>The chat history of this paper could not be saved to %1 (%2). This chat is kept beside that file and joins it once it can be written again.</source>
        <translation>这篇论文的聊天记录无法保存到 %1（%2）。本次聊天保存在该文件旁边，等该文件能再次写入时并入其中。</translation>
    </message>
    <message>
        <source>The chat history of this paper could not be saved to %1 (%2), nor beside it. This chat is kept only while the app runs.</source>
        <translation>这篇论文的聊天记录无法保存到 %1（%2），也无法保存在它旁边。本次聊天只在应用运行期间保留。</translation>
    </message>
    <message>
        <source>Chats waiting to join this paper&apos;s saved history could not be read from %1 (%2). That file is left as it is; this chat is kept beside it and joins the history after it, once it can be read again.</source>
        <translation>等待并入这篇论文已保存聊天记录的聊天无法从 %1 读取（%2）。该文件保持原样；本次聊天保存在它旁边，等它能再次读取时，排在它之后并入聊天记录。</translation>
    </message>
</context>
<context>
    <name>ChatToolNote</name>
    <message>
        <source>Looked at the table of contents</source>
        <translation>查看了目录</translation>
    </message>
    <message>
        <source>Read your selection</source>
        <translation>读取了你选中的文字</translation>
    </message>
    <message>
        <source>Read page %1</source>
        <translation>读取了第 %1 页</translation>
    </message>
    <message>
        <source>Looked at page %1 as an image</source>
        <translation>以图像方式查看了第 %1 页</translation>
    </message>
    <message>
        <source>Looked at page %1 as an image: “%2”</source>
        <translation>以图像方式查看了第 %1 页：“%2”</translation>
    </message>
    <message>
        <source>Searched the paper for “%1”</source>
        <translation>在论文中搜索了“%1”</translation>
    </message>
    <message>
        <source>Looked up the caption of “%1”</source>
        <translation>查找了“%1”的图注</translation>
    </message>
    <message>
        <source>Read section %1</source>
        <translation>读取了第 %1 节</translation>
    </message>
    <message>
        <source>Used the tool “%1”</source>
        <translation>使用了工具“%1”</translation>
    </message>
</context>
<context>
    <name>ChatTurnLoop</name>
    <message>
        <source>

_[Tool budget exhausted (%1 iterations). Raise it in Settings if needed.]_</source>
        <translation>

_[工具调用次数已用尽（%1 轮）。如有需要，请在“设置”中调高上限。]_</translation>
    </message>
    <message>
        <source>No model is configured.</source>
        <translation>未配置模型。</translation>
    </message>
    <message>
        <source>Cancelled.</source>
        <translation>已取消。</translation>
    </message>
</context>
<context>
    <name>ClaimBlock</name>
    <message>
        <source>authors</source>
        <translation>作者</translation>
    </message>
    <message>
        <source>experiment</source>
        <translation>实验</translation>
    </message>
    <message>
        <source>speculation</source>
        <translation>推测</translation>
    </message>
    <message>
        <source>AI reading</source>
        <translation>AI 解读</translation>
    </message>
    <message>
        <source>The authors state this.</source>
        <translation>作者如此陈述。</translation>
    </message>
    <message>
        <source>An experiment in this paper shows this.</source>
        <translation>本文的实验表明了这一点。</translation>
    </message>
    <message>
        <source>A guess — nothing in the paper supports it.</source>
        <translation>猜测——论文中没有任何内容支持它。</translation>
    </message>
    <message>
        <source>The model&apos;s own reading, not stated in the paper.</source>
        <translation>模型自己的解读，论文中并未这样陈述。</translation>
    </message>
    <message>
        <source>Explain this more simply</source>
        <translation>解释得更简单些</translation>
    </message>
    <message>
        <source>Explain this more simply, for someone new to the area:

%1</source>
        <translation>请用更简单的话解释这一点，面向刚接触这个领域的人：

%1</translation>
    </message>
    <message>
        <source>Give me an example</source>
        <translation>举个例子</translation>
    </message>
    <message>
        <source>Give a concrete example that makes this clear:

%1</source>
        <translation>请给出一个具体的例子来说明这一点：

%1</translation>
    </message>
    <message>
        <source>Explain the equation / figure behind it</source>
        <translation>解释其背后的公式 / 图表</translation>
    </message>
    <message>
        <source>Walk me through the equation, figure or table this rests on, step by step:

%1</source>
        <translation>请一步一步地讲解这一点所依据的公式、图或表：

%1</translation>
    </message>
    <message>
        <source>Challenge this</source>
        <translation>质疑这一点</translation>
    </message>
    <message>
        <source>I am not convinced by this. What would have to be true for it to hold, what in the paper argues against it, and what would settle it?

%1</source>
        <translation>我对此并不信服。要让它成立，需要哪些前提为真？论文中有什么与之相悖？什么能够最终判定它？

%1</translation>
    </message>
    <message>
        <source>Ask about this</source>
        <translation>就此提问</translation>
    </message>
    <message>
        <source>About this point:

%1

</source>
        <translation>关于这一点：

%1

</translation>
    </message>
    <message>
        <source>Save as a note</source>
        <translation>保存为笔记</translation>
    </message>
    <message>
        <source>holds up</source>
        <translation>站得住</translation>
    </message>
    <message>
        <source>adequate</source>
        <translation>尚可</translation>
    </message>
    <message>
        <source>weak</source>
        <translation>薄弱</translation>
    </message>
    <message>
        <source>can&apos;t tell</source>
        <translation>无法判断</translation>
    </message>
    <message>
        <source>new problem</source>
        <translation>新问题</translation>
    </message>
    <message>
        <source>new method</source>
        <translation>新方法</translation>
    </message>
    <message>
        <source>system</source>
        <translation>系统</translation>
    </message>
    <message>
        <source>dataset / benchmark</source>
        <translation>数据集 / 基准</translation>
    </message>
    <message>
        <source>empirical finding</source>
        <translation>实证发现</translation>
    </message>
    <message>
        <source>theory</source>
        <translation>理论</translation>
    </message>
    <message>
        <source>engineering</source>
        <translation>工程</translation>
    </message>
    <message>
        <source>The model cited a passage that is not in the paper: “%1”</source>
        <translation>模型引用了论文中不存在的段落：“%1”</translation>
    </message>
    <message>
        <source>The paragraphs changed after the model read them, and this passage is not found in them now: “%1”</source>
        <translation>模型读过之后段落已被修改，现在的段落中找不到这段文字：“%1”</translation>
    </message>
    <message>
        <source>%1, page %2
“%3”
Click to open this passage.</source>
        <translation>%1，第 %2 页
“%3”
点击打开这段原文。</translation>
    </message>
    <message>
        <source>“%1”
Click to open this passage.</source>
        <translation>“%1”
点击打开这段原文。</translation>
    </message>
    <message>
        <source>no evidence found</source>
        <translation>未找到证据</translation>
    </message>
    <message>
        <source>This was presented as the authors&apos; or as an experimental result, but nothing in the paper backed it up, so it is shown as the model&apos;s own reading.</source>
        <translation>这条陈述原本被标为作者观点或实验结果，但论文中没有内容支持它，因此显示为模型自己的理解。</translation>
    </message>
    <message>
        <source>unverified</source>
        <translation>未核实</translation>
    </message>
    <message>
        <source>p%1</source>
        <translation>第%1页</translation>
    </message>
    <message>
        <source>p?</source>
        <translation>页码不明</translation>
    </message>
</context>
<context>
    <name>CodeBlock</name>
    <message>
        <source>code</source>
        <translation>代码</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Copy code to clipboard</source>
        <translation>将代码复制到剪贴板</translation>
    </message>
</context>
<context>
    <name>CopyAction</name>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
</context>
<context>
    <name>CreateProjectDialog</name>
    <message>
        <source>New project</source>
        <translation>新建项目</translation>
    </message>
    <message>
        <source>Project name</source>
        <translation>项目名称</translation>
    </message>
    <message>
        <source>Description (optional)</source>
        <translation>描述（可选）</translation>
    </message>
</context>
<context>
    <name>CutAction</name>
    <message>
        <source>Cut</source>
        <translation>剪切</translation>
    </message>
</context>
<context>
    <name>DeepModuleBody</name>
    <message>
        <source>%1 of %2 citations check out</source>
        <translation>%2 处引用中有 %1 处核实无误</translation>
    </message>
    <message>
        <source>%1 statement(s) demoted to AI reading</source>
        <translation>%1 条陈述降级为 AI 解读</translation>
    </message>
    <message>
        <source>the paper was too long to send in full</source>
        <translation>论文过长，未能全文发送</translation>
    </message>
    <message>
        <source>Writing this part now…</source>
        <translation>正在撰写这一部分…</translation>
    </message>
    <message>
        <source>Not written yet — use ↻ to write just this part.</source>
        <translation>尚未撰写——点 ↻ 可单独撰写这一部分。</translation>
    </message>
    <message>
        <source>The research area.</source>
        <translation>研究领域。</translation>
    </message>
    <message>
        <source>What kind of paper this is.</source>
        <translation>论文的类型。</translation>
    </message>
    <message>
        <source>The question it asks</source>
        <translation>它提出的问题</translation>
    </message>
    <message>
        <source>What it concludes</source>
        <translation>它的结论</translation>
    </message>
    <message>
        <source>Where it sits</source>
        <translation>它的定位</translation>
    </message>
    <message>
        <source>Terms you need first</source>
        <translation>需要先了解的术语</translation>
    </message>
    <message>
        <source>In this paper: %1</source>
        <translation>在本文中：%1</translation>
    </message>
    <message>
        <source>Worth learning first</source>
        <translation>值得先学习的内容</translation>
    </message>
    <message>
        <source>The authors admit</source>
        <translation>作者承认的</translation>
    </message>
    <message>
        <source>They do not raise</source>
        <translation>作者未提及的</translation>
    </message>
    <message>
        <source>Threats to validity</source>
        <translation>效度威胁</translation>
    </message>
    <message>
        <source>Cost, privacy and deployment</source>
        <translation>成本、隐私与部署</translation>
    </message>
    <message>
        <source>Still unanswered</source>
        <translation>尚未回答的问题</translation>
    </message>
    <message>
        <source>Worth putting to the authors or your advisor</source>
        <translation>值得向作者或导师请教的问题</translation>
    </message>
    <message>
        <source>Where this could go</source>
        <translation>可能的延伸方向</translation>
    </message>
    <message>
        <source>Small experiments that would test it</source>
        <translation>可用来检验它的小实验</translation>
    </message>
    <message>
        <source>Read these next</source>
        <translation>接下来该读的</translation>
    </message>
</context>
<context>
    <name>DeepModuleJob</name>
    <message>
        <source>This paper has too little extracted text to read closely.</source>
        <translation>这篇论文提取出的文本太少，无法精读。</translation>
    </message>
</context>
<context>
    <name>DeepReadView</name>
    <message>
        <source>Write my own close reading</source>
        <translation>撰写我自己的精读</translation>
    </message>
    <message>
        <source>writing…</source>
        <translation>撰写中…</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>not written</source>
        <translation>未撰写</translation>
    </message>
    <message>
        <source>%1 of %2 citations check out</source>
        <translation>%2 处引用中有 %1 处核实无误</translation>
    </message>
    <message>
        <source>%1 of %2 written</source>
        <translation>已撰写 %1 / %2 部分</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>Read closely</source>
        <translation>开始精读</translation>
    </message>
    <message>
        <source>Rewrite everything</source>
        <translation>全部重写</translation>
    </message>
    <message>
        <source>Discard this close reading</source>
        <translation>丢弃此精读</translation>
    </message>
    <message>
        <source>The paper, the research profile or the model has changed since this was written — it may be out of date.</source>
        <translation>论文、研究概况或模型在写成之后已有变化——内容可能已过时。</translation>
    </message>
    <message>
        <source>Written by %1. Rewrite a part to make it your own.</source>
        <translation>由 %1 撰写。重写其中一部分即可得到你自己的版本。</translation>
    </message>
    <message>
        <source>Written by %1.</source>
        <translation>由 %1 撰写。</translation>
    </message>
    <message>
        <source>Not saved: sign in and pick a project you can write to, and close readings are kept and shared.</source>
        <translation>未保存：登录并选择一个你可写入的项目后，精读会被保存并共享。</translation>
    </message>
    <message>
        <source>Not saved: it was written while you were signed out. Rewrite a part to keep and share it all.</source>
        <translation>未保存：它是在你未登录时撰写的。重写任意一部分即可保存并共享全部内容。</translation>
    </message>
    <message>
        <source>Not saved: it was written while no project was chosen. Rewrite a part to keep and share it all.</source>
        <translation>未保存：它是在未选择项目时撰写的。重写任意一部分即可保存并共享全部内容。</translation>
    </message>
    <message>
        <source>Not saved: it was written while you could only read this project. Rewrite a part to keep and share it all.</source>
        <translation>未保存：它是在你对此项目只有只读权限时撰写的。重写任意一部分即可保存并共享全部内容。</translation>
    </message>
    <message>
        <source>Not saved: the project did not take it. Rewrite a part to try again.</source>
        <translation>未保存：项目未能接收它。请重写一部分再试一次。</translation>
    </message>
    <message>
        <source>Not saved: it was written while you were signed out. A part you rewrite is added to the close reading you already saved in this project; the other unsaved parts shown here are not kept.</source>
        <translation>未保存：它是在你未登录时撰写的。你重写的部分会加入你已保存在此项目中的精读；这里显示的其他未保存部分不会保留。</translation>
    </message>
    <message>
        <source>Not saved: it was written while no project was chosen. A part you rewrite is added to the close reading you already saved in this project; the other unsaved parts shown here are not kept.</source>
        <translation>未保存：它是在未选择项目时撰写的。你重写的部分会加入你已保存在此项目中的精读；这里显示的其他未保存部分不会保留。</translation>
    </message>
    <message>
        <source>Not saved: it was written while you could only read this project. A part you rewrite is added to the close reading you already saved in this project; the other unsaved parts shown here are not kept.</source>
        <translation>未保存：它是在你对此项目只有只读权限时撰写的。你重写的部分会加入你已保存在此项目中的精读；这里显示的其他未保存部分不会保留。</translation>
    </message>
    <message>
        <source>Not saved: the project did not take it. A part you rewrite is added to the close reading you already saved in this project; the other unsaved parts shown here are not kept.</source>
        <translation>未保存：项目未能接收它。你重写的部分会加入你已保存在此项目中的精读；这里显示的其他未保存部分不会保留。</translation>
    </message>
    <message>
        <source>A close reading works through the paper in nine parts — what it is, the background you need, the method, the experiments, the contributions, a critical look, the limitations, what reproducing it would take, and what to do next. Each part is written on its own, so you can redo one without redoing the rest.</source>
        <translation>精读分九个部分梳理论文——它是什么、你需要的背景、方法、实验、贡献、批判性审视、局限、复现所需，以及下一步该做什么。每一部分单独撰写，因此可以只重做其中一部分而不必重做其余部分。</translation>
    </message>
    <message>
        <source>Tip: fill in the project&apos;s research profile first (toolbar → Profile). The critical reading and the follow-ups are written against it.</source>
        <translation>提示：请先填写项目的研究概况（工具栏 → 研究概况）。批判性审视和后续建议都据此撰写。</translation>
    </message>
    <message>
        <source>Write this part again, on its own</source>
        <translation>单独重写这一部分</translation>
    </message>
</context>
<context>
    <name>DeleteAction</name>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
</context>
<context>
    <name>DockGrip</name>
    <message>
        <source>Drag to reorder this panel</source>
        <translation>拖动以调整此面板的位置</translation>
    </message>
</context>
<context>
    <name>DocumentsPage</name>
    <message>
        <source>Paragraph segmentation</source>
        <translation>段落切分</translation>
    </message>
    <message>
        <source>On open</source>
        <translation>打开时</translation>
    </message>
    <message>
        <source>Segment a paper automatically the first time it is opened</source>
        <translation>首次打开论文时自动切分段落</translation>
    </message>
    <message>
        <source>GROBID service</source>
        <translation>GROBID 服务</translation>
    </message>
    <message>
        <source>Use GROBID for paragraph detection (best for academic papers)</source>
        <translation>使用 GROBID 识别段落（最适合学术论文）</translation>
    </message>
    <message>
        <source>Service URL</source>
        <translation>服务地址</translation>
    </message>
    <message>
        <source>Off by default, since segmenting a long paper costs seconds of work a reader who only wants to page through it never asked for — press Segment in the toolbar when you want paragraphs. GROBID is applied to whichever run does the segmenting; it falls back to the built-in splitter when the service is unreachable. Self-host with: docker run -d -p 8070:8070 grobid/grobid:0.9.1-crf</source>
        <translation>默认关闭：切分一篇长论文要花上几秒钟，而只想随手翻阅的读者并不需要——需要段落时，请点击工具栏中的“切分”。无论哪次切分都会使用 GROBID；服务无法访问时会回退到内置切分器。自行部署：docker run -d -p 8070:8070 grobid/grobid:0.9.1-crf</translation>
    </message>
    <message>
        <source>Sharing</source>
        <translation>共享</translation>
    </message>
    <message>
        <source>Share with project</source>
        <translation>与项目共享</translation>
    </message>
    <message>
        <source>Upload paragraph segmentation and translations</source>
        <translation>上传段落切分结果和译文</translation>
    </message>
    <message>
        <source>Segmenting and translating a paper costs CPU seconds and model tokens. Shared, that work is done once: your own other machines get it back automatically, and so does anyone in the research project who hasn&apos;t done it themselves. What you segment or translate yourself always wins over anything pulled down. Turn this off to keep a paper&apos;s text on this machine.</source>
        <translation>切分和翻译论文会消耗 CPU 时间和模型 token。共享后，这些工作只需做一次：你的其他设备会自动取回结果，研究项目中尚未自行处理的成员也一样。你自己切分或翻译的内容始终优先于下载的内容。关闭此项可让论文文本只留在本机。</translation>
    </message>
</context>
<context>
    <name>DropOverlay</name>
    <message>
        <source>Drop PDF to open</source>
        <translation>拖放 PDF 以打开</translation>
    </message>
</context>
<context>
    <name>ErrorBanner</name>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
</context>
<context>
    <name>ExperimentsPart</name>
    <message>
        <source>Datasets / environments</source>
        <translation>数据集 / 环境</translation>
    </message>
    <message>
        <source>Compared against</source>
        <translation>对比对象</translation>
    </message>
    <message>
        <source>Metrics</source>
        <translation>指标</translation>
    </message>
    <message>
        <source>What each metric measures</source>
        <translation>各指标衡量什么</translation>
    </message>
    <message>
        <source>What the experiments cover</source>
        <translation>实验覆盖了什么</translation>
    </message>
    <message>
        <source>ablation</source>
        <translation>消融</translation>
    </message>
    <message>
        <source>robustness</source>
        <translation>鲁棒性</translation>
    </message>
    <message>
        <source>generalization</source>
        <translation>泛化</translation>
    </message>
    <message>
        <source>efficiency</source>
        <translation>效率</translation>
    </message>
    <message>
        <source>The paper reports this.</source>
        <translation>论文报告了这一项。</translation>
    </message>
    <message>
        <source>Nothing in the paper reports this.</source>
        <translation>论文中没有报告这一项。</translation>
    </message>
    <message>
        <source>Do the experiments back the conclusions?</source>
        <translation>实验能否支撑结论？</translation>
    </message>
</context>
<context>
    <name>FetchStatus</name>
    <message>
        <source>Loaded %1 models.</source>
        <translation>已载入 %1 个模型。</translation>
    </message>
</context>
<context>
    <name>FileDialogs</name>
    <message>
        <source>Open PDF</source>
        <translation>打开 PDF</translation>
    </message>
    <message>
        <source>PDF files (*.pdf)</source>
        <translation>PDF 文件 (*.pdf)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>所有文件 (*)</translation>
    </message>
    <message>
        <source>Export extracted text</source>
        <translation>导出提取的文本</translation>
    </message>
    <message>
        <source>Failed to write extracted text.</source>
        <translation>写入提取的文本失败。</translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation>打开文件夹</translation>
    </message>
</context>
<context>
    <name>FileReplacement</name>
    <message>
        <source>Filename refers to a directory</source>
        <translation>文件名指向的是一个文件夹</translation>
    </message>
    <message>
        <source>Existing file %1 is not writable</source>
        <translation>现有文件 %1 不可写</translation>
    </message>
    <message>
        <source>the disk is full</source>
        <translation>磁盘已满</translation>
    </message>
</context>
<context>
    <name>FileSyncService</name>
    <message>
        <source>This paper&apos;s PDF isn&apos;t available yet.</source>
        <translation>这篇论文的 PDF 尚不可用。</translation>
    </message>
    <message>
        <source>Uploading PDF…</source>
        <translation>正在上传 PDF…</translation>
    </message>
    <message>
        <source>PDF already in storage (deduped).</source>
        <translation>PDF 已在存储中（已去重）。</translation>
    </message>
    <message>
        <source>The PDF is on the server, but the library file could not record it: another program is using the library file. Close any other Vellora window, then upload it again.</source>
        <translation>PDF 已在服务器上，但资料库文件未能记录它：另一个程序正在使用资料库文件。请关闭其他 Vellora 窗口，然后重新上传。</translation>
    </message>
    <message>
        <source>The PDF is on the server, but the library file could not record it. Free some disk space, then upload it again.</source>
        <translation>PDF 已在服务器上，但资料库文件未能记录它。请释放一些磁盘空间，然后重新上传。</translation>
    </message>
    <message>
        <source>PDF uploaded.</source>
        <translation>PDF 已上传。</translation>
    </message>
    <message>
        <source>You can only read this project; the PDF was not uploaded.</source>
        <translation>你对此项目只有只读权限；PDF 未上传。</translation>
    </message>
    <message>
        <source>Could not read the PDF to upload.</source>
        <translation>无法读取要上传的 PDF。</translation>
    </message>
    <message>
        <source>The project changed; the PDF upload was stopped.</source>
        <translation>项目已切换；PDF 上传已停止。</translation>
    </message>
    <message>
        <source>Upload check failed (%1)</source>
        <translation>上传检查失败（%1）</translation>
    </message>
    <message>
        <source>Could not open the PDF.</source>
        <translation>无法打开该 PDF。</translation>
    </message>
    <message>
        <source>PDF upload failed (%1)</source>
        <translation>PDF 上传失败（%1）</translation>
    </message>
    <message>
        <source>Downloading PDF…</source>
        <translation>正在下载 PDF…</translation>
    </message>
    <message>
        <source>Download failed (%1)</source>
        <translation>下载失败（%1）</translation>
    </message>
    <message>
        <source>This paper&apos;s PDF isn&apos;t in storage yet.</source>
        <translation>这篇论文的 PDF 尚未存入存储。</translation>
    </message>
    <message>
        <source>PDF download failed (%1)</source>
        <translation>PDF 下载失败（%1）</translation>
    </message>
    <message>
        <source>The downloaded PDF is damaged or incomplete; it was not kept.</source>
        <translation>下载的 PDF 已损坏或不完整，未予保留。</translation>
    </message>
    <message>
        <source>Could not save the downloaded PDF.</source>
        <translation>无法保存下载的 PDF。</translation>
    </message>
    <message>
        <source>PDF downloaded.</source>
        <translation>PDF 已下载。</translation>
    </message>
    <message>
        <source>Open a project first.</source>
        <translation>请先打开一个项目。</translation>
    </message>
    <message>
        <source>No PDFs to check in this project.</source>
        <translation>此项目中没有需要检查的 PDF。</translation>
    </message>
    <message>
        <source>The PDFs were not checked: the library file could not be read. Try the check again.</source>
        <translation>PDF 未被检查：无法读取文献库文件。请再次进行检查。</translation>
    </message>
    <message>
        <source>The check was stopped because the project changed.</source>
        <translation>项目已切换，检查已停止。</translation>
    </message>
    <message>
        <source>Checking PDFs… (%1 left)</source>
        <translation>正在检查 PDF…（剩余 %1 个）</translation>
    </message>
    <message>
        <source>The server did not say where it stored the PDF; try the upload again.</source>
        <translation>服务器未告知 PDF 的存储位置；请重新上传。</translation>
    </message>
    <message>
        <source>Checked %1 PDF(s): %2 already in storage, %3 uploaded, %4 unavailable, %5 failed.</source>
        <translation>已检查 %1 个 PDF：%2 个已在存储中，%3 个已上传，%4 个不可用，%5 个失败。</translation>
    </message>
    <message numerus="yes">
        <source>Uploading %n PDF(s) that did not go up when they were added…</source>
        <translation>
            <numerusform>正在上传添加时未能上传的 %n 个 PDF…</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Uploaded %n PDF(s) that had not gone up when they were added.</source>
        <translation>
            <numerusform>已上传添加时未能上传的 %n 个 PDF。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n PDF(s) could not be uploaded yet: %1. They are tried again after a later sync.</source>
        <translation>
            <numerusform>%n 个 PDF 暂时无法上传：%1。之后同步时会再次尝试。</numerusform>
        </translation>
    </message>
    <message>
        <source>(untitled)</source>
        <translation>（无标题）</translation>
    </message>
    <message numerus="yes">
        <source> and %n more</source>
        <translation>
            <numerusform>等另外 %n 篇</numerusform>
        </translation>
    </message>
    <message>
        <source>the file is larger than the server accepts</source>
        <translation>文件超过了服务器接受的大小</translation>
    </message>
    <message>
        <source>your account may not add files to this project</source>
        <translation>你的账户无权向此项目添加文件</translation>
    </message>
    <message>
        <source>HTTP %1</source>
        <translation>HTTP %1</translation>
    </message>
    <message>
        <source>The server refused the PDF of %1: %2. It is not sent again until the file, your role or Vellora changes.</source>
        <translation>服务器拒绝了 %1 的 PDF：%2。在文件、你的角色或 Vellora 版本发生变化之前，不会再次发送。</translation>
    </message>
    <message numerus="yes">
        <source>The server refused %n PDF(s) (%1); each paper says why. They are not sent again until the file, your role or Vellora changes.</source>
        <translation>
            <numerusform>服务器拒绝了 %n 个 PDF（%1）；各篇论文处注明了原因。在文件、你的角色或 Vellora 版本发生变化之前，不会再次发送。</numerusform>
        </translation>
    </message>
    <message>
        <source>PDF refused by the server: %1.</source>
        <translation>PDF 被服务器拒绝：%1。</translation>
    </message>
    <message>
        <source>%1 is not the PDF of %2; nothing was changed.</source>
        <translation>%1 不是 %2 的 PDF；未做任何更改。</translation>
    </message>
    <message>
        <source>PDF not uploaded: its file is no longer where it was added.</source>
        <translation>PDF 未上传：文件已不在添加时的位置。</translation>
    </message>
    <message>
        <source>Only this computer holds this PDF: you can only read this project, so it was not uploaded.</source>
        <translation>只有这台电脑上有此 PDF：你对此项目只有只读权限，因此未上传。</translation>
    </message>
    <message numerus="yes">
        <source>%n PDF(s) did not go up because the file is no longer where it was added: %1. Choose “Locate the PDF…” on the paper, or add the file again.</source>
        <translation>
            <numerusform>%n 个 PDF 未能上传，因为文件已不在添加时的位置：%1。请在论文上选择“定位 PDF…”，或重新添加该文件。</numerusform>
        </translation>
    </message>
    <message>
        <source>The PDF at %1 changed since it was added; it was not uploaded.</source>
        <translation>%1 处的 PDF 自添加以来已被更改，因此未上传。</translation>
    </message>
    <message>
        <source>The PDF at %1 changed since it was added, so it was not uploaded. If it is still this paper, upload this file as its PDF.</source>
        <translation>%1 处的 PDF 自添加以来已被更改，因此未上传。如果它仍是这篇论文，请将此文件作为它的 PDF 上传。</translation>
    </message>
    <message numerus="yes">
        <source>%n PDF(s) did not go up because the file changed since it was added: %1. If it is still the same paper, choose “Upload this file” on the paper.</source>
        <translation>
            <numerusform>%n 个 PDF 未能上传，因为文件自添加以来已被更改：%1。如果它仍是同一篇论文，请在论文上选择“上传此文件”。</numerusform>
        </translation>
    </message>
    <message>
        <source>The PDF in storage was another file&apos;s content, not this paper&apos;s; it was taken off the paper.</source>
        <translation>存储中的 PDF 是另一个文件的内容，而不是这篇论文的；它已从论文上移除。</translation>
    </message>
    <message>
        <source>The PDF in storage is another file&apos;s content, not this paper&apos;s; an owner or editor can take it off.</source>
        <translation>存储中的 PDF 是另一个文件的内容，而不是这篇论文的；项目的所有者或编辑者可以将它移除。</translation>
    </message>
    <message numerus="yes">
        <source>%n PDF(s) in storage held another file&apos;s content, not their paper&apos;s: %1. Each paper says what became of it.</source>
        <translation>
            <numerusform>存储中有 %n 个 PDF 是另一个文件的内容，而不是其论文的：%1。每篇论文上会说明如何处理了它。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Only this computer holds the PDF of %n paper(s): %1. You can only read this project, so they were not uploaded; an owner or editor can add them.</source>
        <translation>
            <numerusform>只有这台电脑上有 %n 篇论文的 PDF：%1。你对此项目只有只读权限，因此未上传；项目的所有者或编辑者可以添加它们。</numerusform>
        </translation>
    </message>
    <message>
        <source>The PDF in storage was the PDF of %1, another paper of this project; it was taken off this paper.</source>
        <translation>存储中的 PDF 是本项目另一篇论文 %1 的 PDF；它已从这篇论文上移除。</translation>
    </message>
    <message>
        <source>The PDF in storage is the PDF of %1, another paper of this project; an owner or editor can take it off this paper.</source>
        <translation>存储中的 PDF 是本项目另一篇论文 %1 的 PDF；项目的所有者或编辑者可以将它从这篇论文上移除。</translation>
    </message>
    <message>
        <source>The file at %1 is now the PDF of %2, another paper of this project, so it was not uploaded. Choose “Locate the PDF…” to give this paper its own file.</source>
        <translation>%1 处的文件现在是本项目另一篇论文 %2 的 PDF，因此未上传。请选择“定位 PDF…”，为这篇论文指定它自己的文件。</translation>
    </message>
    <message>
        <source>Could not note on this computer that %1 is the PDF of %2 (%3).</source>
        <translation>无法在这台电脑上记下 %1 是 %2 的 PDF（%3）。</translation>
    </message>
    <message>
        <source>%1 is the PDF of %2, another paper of this project; nothing was changed.</source>
        <translation>%1 是本项目另一篇论文 %2 的 PDF；未做任何更改。</translation>
    </message>
    <message numerus="yes">
        <source>%n PDF(s) did not go up because the file where it was added is now another paper of this project: %1. Choose “Locate the PDF…” on the paper.</source>
        <translation>
            <numerusform>%n 个 PDF 未能上传，因为添加时所在位置的文件现在是本项目的另一篇论文：%1。请在论文上选择“定位 PDF…”。</numerusform>
        </translation>
    </message>
    <message>
        <source>The file at %1 is now the PDF of %2, another paper of this project; it was not uploaded.</source>
        <translation>%1 处的文件现在是本项目另一篇论文 %2 的 PDF；未上传。</translation>
    </message>
    <message>
        <source>The PDF stored for this paper is the PDF of %1, another paper of this project; it was not opened.</source>
        <translation>为这篇论文存储的 PDF 是本项目另一篇论文 %1 的 PDF；未打开。</translation>
    </message>
</context>
<context>
    <name>FolderPane</name>
    <message>
        <source>More than %1 PDFs in this folder — too many to select in one go. Pick a subfolder instead.</source>
        <translation>此文件夹中的 PDF 超过 %1 个——太多了，无法一次全选。请改选一个子文件夹。</translation>
    </message>
    <message>
        <source>Still counting the PDFs in this folder…</source>
        <translation>仍在统计此文件夹中的 PDF…</translation>
    </message>
    <message>
        <source>Select every PDF in this folder, subfolders included</source>
        <translation>选择此文件夹中的所有 PDF，包括子文件夹</translation>
    </message>
    <message>
        <source>%1 (%2/%3)</source>
        <translation type="vanished">%1（%2/%3）</translation>
    </message>
    <message>
        <source>%1 selected</source>
        <translation>已选 %1 个</translation>
    </message>
    <message>
        <source>Tick PDFs to add them to the library</source>
        <translation>勾选 PDF 即可将其添加到文献库</translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation>打开文件夹</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>文件夹</translation>
    </message>
    <message>
        <source>Open…</source>
        <translation>打开…</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>All</source>
        <translation>全选</translation>
    </message>
    <message>
        <source>None</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Add %1 →</source>
        <translation>添加 %1 个 →</translation>
    </message>
    <message>
        <source>Add the ticked PDFs to the current project&apos;s library and upload them</source>
        <translation>将勾选的 PDF 添加到当前项目的文献库并上传</translation>
    </message>
    <message>
        <source>Sign in and pick a project you can write to</source>
        <translation>请登录并选择一个您有写入权限的项目</translation>
    </message>
    <message>
        <source>Click &quot;Open…&quot; to choose a folder of PDFs.</source>
        <translation>点击“打开…”选择一个存放 PDF 的文件夹。</translation>
    </message>
    <message>
        <source>Select this PDF</source>
        <translation>选择此 PDF</translation>
    </message>
    <message>
        <source>Too many PDFs here to select at once</source>
        <translation>此处 PDF 太多，无法一次全选</translation>
    </message>
    <message>
        <source>Counting PDFs…</source>
        <translation>正在统计 PDF…</translation>
    </message>
    <message>
        <source>Select all PDFs here</source>
        <translation>选择此处的所有 PDF</translation>
    </message>
    <message>
        <source>Deselect all PDFs here</source>
        <translation>取消选择此处的所有 PDF</translation>
    </message>
    <message>
        <source>Deselect this PDF</source>
        <translation>取消选择此 PDF</translation>
    </message>
    <message>
        <source>Add to library</source>
        <translation>添加到文献库</translation>
    </message>
    <message>
        <source>More than %1 PDFs under this folder — too many to tick in one go. Open a subfolder to pick from it.</source>
        <translation>此文件夹下的 PDF 超过 %1 个——太多了，无法一次勾选。请打开一个子文件夹再从中挑选。</translation>
    </message>
    <message>
        <source>Not added:</source>
        <translation>未添加：</translation>
    </message>
</context>
<context>
    <name>HeldWork</name>
    <message>
        <source>Free space on that disk before you quit: all that is kept is then saved with the next change, or as you close the window.</source>
        <translation>请在退出前在该磁盘上腾出空间：之后，所有保留的内容会在下一次更改时或在你关闭窗口时保存。</translation>
    </message>
    <message>
        <source>Free space on that disk.</source>
        <translation>请在该磁盘上腾出空间。</translation>
    </message>
    <message>
        <source>Make that folder writable again before you quit.</source>
        <translation>请在退出前让该文件夹重新可写。</translation>
    </message>
</context>
<context>
    <name>ImportService</name>
    <message>
        <source>Pick a project first.</source>
        <translation>请先选择一个项目。</translation>
    </message>
    <message>
        <source>You can only read this project; papers cannot be added to it.</source>
        <translation>你对此项目只有只读权限，无法向其中添加论文。</translation>
    </message>
    <message>
        <source>Import stopped: the project changed.</source>
        <translation>导入已停止：项目已切换。</translation>
    </message>
    <message>
        <source>Adding %1 (%2/%3)…</source>
        <translation>正在添加 %1（%2/%3）…</translation>
    </message>
    <message>
        <source>%1: the file could not be read.</source>
        <translation>%1：无法读取该文件。</translation>
    </message>
    <message>
        <source>%1: this is not a PDF file.</source>
        <translation>%1：这不是 PDF 文件。</translation>
    </message>
    <message>
        <source>%1: already in the library.</source>
        <translation>%1：已在文献库中。</translation>
    </message>
    <message>
        <source>%1: the library refused the new paper.</source>
        <translation>%1：文献库拒绝了这篇新论文。</translation>
    </message>
    <message>
        <source>Added %1, skipped %2, failed %3.</source>
        <translation>已添加 %1 个，跳过 %2 个，失败 %3 个。</translation>
    </message>
    <message>
        <source>Import cancelled.</source>
        <translation>导入已取消。</translation>
    </message>
    <message>
        <source>Import stopped: you signed out.</source>
        <translation>导入已停止：您已退出登录。</translation>
    </message>
    <message numerus="yes">
        <source>%n file(s) not imported.</source>
        <translation>
            <numerusform>%n 个文件未导入。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n PDF(s) could not be uploaded yet; they are uploaded after a later sync that reaches the server.</source>
        <translation>
            <numerusform>%n 个 PDF 暂时无法上传；之后与服务器同步成功时会自动上传。</numerusform>
        </translation>
    </message>
    <message>
        <source>%1: already in the library without its PDF; the PDF is uploaded from this file.</source>
        <translation>%1：已在文献库中但缺少 PDF；将从此文件上传 PDF。</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
</context>
<context>
    <name>InterpretationPage</name>
    <message>
        <source>Interpretation</source>
        <translation>解读</translation>
    </message>
    <message>
        <source>Max output tokens</source>
        <translation>最大输出 token 数</translation>
    </message>
    <message>
        <source>Parallel interpretations</source>
        <translation>并行解读数</translation>
    </message>
    <message>
        <source>How many papers a batch interpretation reads at once.</source>
        <translation>批量解读时同时阅读的论文数。</translation>
    </message>
    <message>
        <source>Interpretation runs on the main model. A close reading is nine separate requests, so give it room to answer.</source>
        <translation>解读使用主模型。一次精读包含九个独立请求，请为回答留出足够空间。</translation>
    </message>
    <message>
        <source>Chat</source>
        <translation>对话</translation>
    </message>
    <message>
        <source>Send with</source>
        <translation>发送方式</translation>
    </message>
    <message>
        <source>Input box height (px)</source>
        <translation>输入框高度（像素）</translation>
    </message>
    <message>
        <source>Max tool calls per chat turn</source>
        <translation>每轮对话最多工具调用次数</translation>
    </message>
    <message>
        <source>A tool call is the model reading a page, searching the paper or looking at a figure. The budget stops a single question from turning into a long chain of them.</source>
        <translation>工具调用指模型阅读某一页、搜索论文或查看图表。设置上限可避免一个问题引发一长串调用。</translation>
    </message>
</context>
<context>
    <name>ItemFieldTexts</name>
    <message>
        <source>Removed: %1</source>
        <translation>已删除：%1</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1（%2）</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>Starred</source>
        <translation>已标星</translation>
    </message>
    <message>
        <source>Not starred</source>
        <translation>未标星</translation>
    </message>
    <message>
        <source>Set aside</source>
        <translation>已搁置</translation>
    </message>
    <message>
        <source>Not set aside</source>
        <translation>未搁置</translation>
    </message>
    <message>
        <source>Abstract</source>
        <translation>摘要</translation>
    </message>
    <message>
        <source>(cleared)</source>
        <translation>（已清空）</translation>
    </message>
    <message>
        <source>(empty)</source>
        <translation>（空）</translation>
    </message>
</context>
<context>
    <name>KeyBindingNote</name>
    <message>
        <source>This API key was saved for %1. It is not sent to the endpoint shown here until you type a key for it or confirm that this key is meant for it.</source>
        <translation>此 API 密钥是为 %1 保存的。在您为此处显示的端点输入密钥，或确认此密钥用于该端点之前，它不会被发送到这里。</translation>
    </message>
    <message>
        <source>This computer has no record of the endpoint this API key was saved for (it was saved by an earlier version, or the record was lost). It is not sent anywhere until you confirm that it is meant for the endpoint shown here.</source>
        <translation>本机没有记录此 API 密钥是为哪个端点保存的（它由较早的版本保存，或记录已丢失）。在您确认它用于此处显示的端点之前，它不会被发送到任何地方。</translation>
    </message>
    <message>
        <source>Use my key with this endpoint</source>
        <translation>在此端点使用我的密钥</translation>
    </message>
</context>
<context>
    <name>LayoutMenu</name>
    <message>
        <source>No saved layouts yet</source>
        <translation>尚无已保存的布局</translation>
    </message>
    <message>
        <source>Save current layout…</source>
        <translation>保存当前布局…</translation>
    </message>
    <message>
        <source>Manage layouts…</source>
        <translation>管理布局…</translation>
    </message>
</context>
<context>
    <name>LayoutPresets</name>
    <message>
        <source>%1 (other version)</source>
        <translation>%1（另一版本）</translation>
    </message>
    <message>
        <source>%1 (other version %2)</source>
        <translation>%1（另一版本 %2）</translation>
    </message>
</context>
<context>
    <name>LazyObject</name>
    <message>
        <source>This part of the window could not be opened. Restart Vellora; if it happens again, launch.log says why.</source>
        <translation>窗口的这一部分无法打开。请重新启动 Vellora；如果再次出现，launch.log 中写明了原因。</translation>
    </message>
</context>
<context>
    <name>LibraryAnalysisService</name>
    <message>
        <source>A run is in progress.</source>
        <translation>已有任务正在运行。</translation>
    </message>
    <message>
        <source>No model is configured. Add an API key in Settings.</source>
        <translation>尚未配置模型。请在设置中添加 API 密钥。</translation>
    </message>
    <message>
        <source>Sign in and pick a project you can write to.</source>
        <translation>请登录并选择一个你有写入权限的项目。</translation>
    </message>
    <message>
        <source>No model is configured, or this project is read-only.</source>
        <translation>尚未配置模型，或此项目为只读。</translation>
    </message>
    <message>
        <source>Interpret at least two papers first — everything here is built out of those interpretations.</source>
        <translation>请先解读至少两篇论文——这里的一切都是基于这些解读生成的。</translation>
    </message>
    <message>
        <source>There is nothing to work from yet.</source>
        <translation>目前还没有可用的素材。</translation>
    </message>
    <message>
        <source>Place new papers</source>
        <translation>归类新论文</translation>
    </message>
    <message>
        <source>reading %1 interpretations</source>
        <translation>正在阅读 %1 份解读</translation>
    </message>
    <message>
        <source>The model returned nothing usable.</source>
        <translation>模型没有返回可用的内容。</translation>
    </message>
    <message>
        <source>The result could not be stored: this project can no longer be written to.</source>
        <translation>无法保存结果：此项目已不可写入。</translation>
    </message>
    <message>
        <source>Generate the category system first.</source>
        <translation>请先生成分类体系。</translation>
    </message>
    <message>
        <source>Every interpreted paper is already placed.</source>
        <translation>所有已解读的论文都已归类。</translation>
    </message>
    <message>
        <source>No categories to place them into yet.</source>
        <translation>还没有可归入的分类。</translation>
    </message>
    <message>
        <source>There is already a category named “%1” here. Pick another name.</source>
        <translation>这里已有名为“%1”的类别。请换一个名称。</translation>
    </message>
    <message>
        <source>The category system could not be saved. Check that you can still write to this project.</source>
        <translation>无法保存类别体系。请确认你仍可写入此项目。</translation>
    </message>
    <message>
        <source>Type a name for the category.</source>
        <translation>请输入类别名称。</translation>
    </message>
    <message>
        <source>another member</source>
        <translation>另一位成员</translation>
    </message>
    <message>
        <source>Your changes to %1 did not stand: %2 changed the same at the same time, later. Your version is under Earlier versions (⋯).</source>
        <translation>你对 %1 的修改未被保留：%2 在同一时间也修改了它们，且时间更晚。你的版本在“早期版本”（⋯）中。</translation>
    </message>
    <message>
        <source>Your version was replaced: %1 generated this at the same time, later. Yours is under Earlier versions (⋯).</source>
        <translation>你的版本已被替换：%1 在同一时间也生成了此项，且时间更晚。你的版本在“早期版本”（⋯）中。</translation>
    </message>
    <message>
        <source>“%1” could not be placed: the category “%2” was deleted meanwhile.</source>
        <translation>“%1”无法归入：类别“%2”在此期间已被删除。</translation>
    </message>
    <message numerus="yes">
        <source>%n paper(s) named in the answer are not in this project and were left out.</source>
        <translation>
            <numerusform>回答中提到的 %n 篇论文不在本项目中，已被略去。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The answer names %n paper(s), none of them in this project, so nothing was stored.</source>
        <translation>
            <numerusform>回答提到了 %n 篇论文，但都不在本项目中，因此未保存任何内容。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n paper(s) named in the answer could not be told apart from other papers of this project and were left out.</source>
        <translation>
            <numerusform>回答中提到的 %n 篇论文无法与本项目的其他论文区分开，已被略去。</numerusform>
        </translation>
    </message>
    <message>
        <source>Nothing was stored.</source>
        <translation>未保存任何内容。</translation>
    </message>
    <message>
        <source>The answer names none of the papers it was sent, so nothing was stored.</source>
        <translation>回答没有提到发送给它的任何一篇论文，因此未保存任何内容。</translation>
    </message>
    <message numerus="yes">
        <source>%n category name(s) in the answer match no category of this project and were left out.</source>
        <translation>
            <numerusform>回答中有 %n 个类别名称与本项目的任何类别都不对应，已被略去。</numerusform>
        </translation>
    </message>
    <message>
        <source>No paper was placed.</source>
        <translation>没有论文被归类。</translation>
    </message>
    <message>
        <source>The model placed none of the papers it was asked to place.</source>
        <translation>模型没有归类任何待归类的论文。</translation>
    </message>
    <message>
        <source>Unknown paper</source>
        <translation>未知论文</translation>
    </message>
</context>
<context>
    <name>LibraryBatchActions</name>
    <message>
        <source>More…</source>
        <translation>更多…</translation>
    </message>
    <message>
        <source>Interpret what the filters show (%1)</source>
        <translation>解读筛选出的论文（%1）</translation>
    </message>
    <message>
        <source>Retry the %1 that failed</source>
        <translation>重试失败的 %1 篇</translation>
    </message>
    <message>
        <source>Close-read what the filters show (%1)</source>
        <translation>精读筛选出的论文（%1）</translation>
    </message>
    <message>
        <source>Star everything shown</source>
        <translation>为显示的全部论文标星</translation>
    </message>
    <message>
        <source>Unstar everything shown</source>
        <translation>取消显示的全部论文的星标</translation>
    </message>
    <message>
        <source>Set everything shown aside</source>
        <translation>搁置显示的全部论文</translation>
    </message>
    <message>
        <source>Stop the run</source>
        <translation>停止运行</translation>
    </message>
    <message>
        <source>Sign in to change the library.</source>
        <translation>登录后才能修改文献库。</translation>
    </message>
    <message>
        <source>A PDF transfer is in progress.</source>
        <translation>PDF 正在传输中。</translation>
    </message>
    <message>
        <source>Check PDFs are in the cloud</source>
        <translation>检查 PDF 是否已在云端</translation>
    </message>
</context>
<context>
    <name>LibraryDb</name>
    <message>
        <source>The library file %1 could not be opened: %2.</source>
        <translation>无法打开资料库文件 %1：%2。</translation>
    </message>
    <message>
        <source>The library file %1 is locked by another program. Close any other Vellora window and start Vellora again.</source>
        <translation>资料库文件 %1 被另一个程序锁定。请关闭其他 Vellora 窗口后重新启动 Vellora。</translation>
    </message>
    <message>
        <source>The library file %1 could not be opened (%2). It was left untouched; if its disk is full, free space on it, then start Vellora again.</source>
        <translation>无法打开资料库文件 %1（%2）。该文件未被改动；如果它所在的磁盘已满，请在该磁盘上腾出空间，然后重新启动 Vellora。</translation>
    </message>
    <message>
        <source>The library file %1 is not a library. It was left untouched; move it aside and start Vellora again to begin a new library.</source>
        <translation>资料库文件 %1 不是资料库。该文件未被改动；请将其移走后重新启动 Vellora 以新建资料库。</translation>
    </message>
    <message>
        <source>The library file %1 is damaged. It was left untouched; move it aside and start Vellora again to begin a new library, or restore a copy.</source>
        <translation>资料库文件 %1 已损坏。该文件未被改动；请将其移走后重新启动 Vellora 以新建资料库，或恢复一份副本。</translation>
    </message>
    <message>
        <source>The library file %1 cannot be written (it or its folder is read-only). Give Vellora write access to it and start Vellora again.</source>
        <translation>无法写入资料库文件 %1（该文件或其所在文件夹为只读）。请授予 Vellora 写入权限后重新启动 Vellora。</translation>
    </message>
    <message>
        <source>The library file %1 was written by a newer version of Vellora. It was left untouched; update Vellora to use it.</source>
        <translation>资料库文件 %1 由更新版本的 Vellora 写入。该文件未被改动；请更新 Vellora 后再使用。</translation>
    </message>
    <message>
        <source>The library file %1 could not be brought up to date: another program is writing to it. Close any other Vellora window and start Vellora again.</source>
        <translation>无法更新资料库文件 %1 的结构：另一个程序正在写入该文件。请关闭其他 Vellora 窗口后重新启动 Vellora。</translation>
    </message>
    <message>
        <source>The library file %1 could not be brought up to date, so it is not used. Free some disk space and start Vellora again.</source>
        <translation>无法更新资料库文件 %1 的结构，因此未使用该文件。请释放一些磁盘空间后重新启动 Vellora。</translation>
    </message>
</context>
<context>
    <name>LibraryFilters</name>
    <message>
        <source>all papers</source>
        <translation>全部论文</translation>
    </message>
    <message>
        <source>not read</source>
        <translation>未读</translation>
    </message>
    <message>
        <source>interpreted</source>
        <translation>已解读</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>starred</source>
        <translation>已标星</translation>
    </message>
    <message>
        <source>set aside</source>
        <translation>已搁置</translation>
    </message>
    <message>
        <source>any relevance</source>
        <translation>任意相关度</translation>
    </message>
    <message>
        <source>high</source>
        <translation>高</translation>
    </message>
    <message>
        <source>medium</source>
        <translation>中</translation>
    </message>
    <message>
        <source>low</source>
        <translation>低</translation>
    </message>
    <message>
        <source>unclear</source>
        <translation>不明</translation>
    </message>
    <message>
        <source>any advice</source>
        <translation>任意建议</translation>
    </message>
    <message>
        <source>read in full</source>
        <translation>通读全文</translation>
    </message>
    <message>
        <source>method + experiments</source>
        <translation>方法 + 实验</translation>
    </message>
    <message>
        <source>background</source>
        <translation>背景</translation>
    </message>
    <message>
        <source>low relevance</source>
        <translation>相关度低</translation>
    </message>
    <message>
        <source>needs a human</source>
        <translation>需人工判断</translation>
    </message>
</context>
<context>
    <name>LibraryModel</name>
    <message>
        <source>(untitled)</source>
        <translation>（无标题）</translation>
    </message>
</context>
<context>
    <name>LibraryPane</name>
    <message>
        <source>Waiting for the server… %1 s</source>
        <translation>正在等待服务器… %1 秒</translation>
    </message>
    <message>
        <source>Library (%1)</source>
        <translation>文献库（%1）</translation>
    </message>
    <message>
        <source>Library (%1 of %2)</source>
        <translation>文献库（%1 / 共 %2）</translation>
    </message>
    <message>
        <source>No matches.</source>
        <translation>没有匹配结果。</translation>
    </message>
    <message>
        <source>This library belongs to a different account. Sign in as that user to open it — papers you sync yourself will appear here.</source>
        <translation>此文献库属于另一个账户。请以该用户身份登录后打开——您自己同步的论文会显示在这里。</translation>
    </message>
    <message>
        <source>Sign in to use the library.</source>
        <translation>登录后即可使用文献库。</translation>
    </message>
    <message>
        <source>Create or select a project.</source>
        <translation>请创建或选择一个项目。</translation>
    </message>
    <message>
        <source>Nothing matches these filters.</source>
        <translation>没有符合这些筛选条件的论文。</translation>
    </message>
    <message>
        <source>No papers yet. Open a PDF, then click + Add.</source>
        <translation>还没有论文。打开一个 PDF，然后点击“+ 添加”。</translation>
    </message>
    <message>
        <source>No papers in this project yet. Its owners and editors add them.</source>
        <translation>此项目还没有论文。论文由项目的所有者和编辑者添加。</translation>
    </message>
    <message>
        <source>+ Add</source>
        <translation>+ 添加</translation>
    </message>
    <message>
        <source>This paper is already in the project</source>
        <translation>这篇论文已在项目中</translation>
    </message>
    <message>
        <source>Add the current paper to this project</source>
        <translation>将当前论文添加到此项目</translation>
    </message>
    <message>
        <source>Search the project library…</source>
        <translation>搜索项目文献库…</translation>
    </message>
    <message>
        <source>Search unavailable (no FTS5)</source>
        <translation>搜索不可用（无 FTS5）</translation>
    </message>
    <message>
        <source>Search unavailable: the library file cannot be used.</source>
        <translation>无法搜索：文献库文件无法使用。</translation>
    </message>
    <message>
        <source>(untitled)</source>
        <translation>（无标题）</translation>
    </message>
    <message>
        <source>%1 interpreted · %2 not read · %3 close-read · %4 starred</source>
        <translation>已解读 %1 · 未读 %2 · 已精读 %3 · 已标星 %4</translation>
    </message>
    <message>
        <source> · %1 failed</source>
        <translation> · 失败 %1</translation>
    </message>
    <message>
        <source> · %1 set aside</source>
        <translation> · 已搁置 %1</translation>
    </message>
    <message>
        <source>Interpret the %1 unread</source>
        <translation>解读 %1 篇未读论文</translation>
    </message>
    <message>
        <source>Close-read the %1 starred</source>
        <translation>精读 %1 篇标星论文</translation>
    </message>
    <message>
        <source>Everything is interpreted</source>
        <translation>全部已解读</translation>
    </message>
    <message>
        <source>not read</source>
        <translation>未读</translation>
    </message>
    <message>
        <source>interpreted</source>
        <translation>已解读</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>high</source>
        <translation>高</translation>
    </message>
    <message>
        <source>medium</source>
        <translation>中</translation>
    </message>
    <message>
        <source>low</source>
        <translation>低</translation>
    </message>
    <message>
        <source>unclear</source>
        <translation>不明</translation>
    </message>
    <message>
        <source>read in full</source>
        <translation>通读全文</translation>
    </message>
    <message>
        <source>method + experiments</source>
        <translation>方法 + 实验</translation>
    </message>
    <message>
        <source>background</source>
        <translation>背景</translation>
    </message>
    <message>
        <source>low relevance</source>
        <translation>相关度低</translation>
    </message>
    <message>
        <source>needs a human</source>
        <translation>需人工判断</translation>
    </message>
    <message>
        <source>queued</source>
        <translation>排队中</translation>
    </message>
    <message>
        <source>working…</source>
        <translation>处理中…</translation>
    </message>
    <message>
        <source>not enough text</source>
        <translation>文本不足</translation>
    </message>
    <message>
        <source>Starred for a close read — “Close-read the starred” below reads these</source>
        <translation>已标星待精读 — 下方的“精读标星论文”会读这些</translation>
    </message>
    <message>
        <source>Star this for a close read</source>
        <translation>标星以待精读</translation>
    </message>
    <message>
        <source>close-read</source>
        <translation>已精读</translation>
    </message>
    <message>
        <source>close read, part done</source>
        <translation>精读部分完成</translation>
    </message>
    <message>
        <source>interpreted by %1</source>
        <translation>由 %1 解读</translation>
    </message>
    <message>
        <source>Sign in to change the library.</source>
        <translation>登录后才能修改文献库。</translation>
    </message>
    <message>
        <source>You can only read this project. An owner can make you an editor.</source>
        <translation>您对此项目只有阅读权限。项目所有者可以将您设为编辑者。</translation>
    </message>
    <message>
        <source>A run is in progress.</source>
        <translation>已有任务正在运行。</translation>
    </message>
    <message>
        <source>No model is configured for interpretations.</source>
        <translation>尚未为解读配置模型。</translation>
    </message>
    <message>
        <source>Open a paper to add it</source>
        <translation>请先打开一篇论文再添加</translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Not synced: %1. Your changes stay on this computer and are sent at the next sync.</source>
        <translation>未同步：%1。你的更改保留在本机，将在下次同步时发送。</translation>
    </message>
    <message>
        <source>The unread papers have no PDF</source>
        <translation>未读论文都没有 PDF</translation>
    </message>
    <message>
        <source>%1 unread papers have no PDF on this computer and are left out.</source>
        <translation>%1 篇未读论文在本机没有 PDF，已略过。</translation>
    </message>
    <message>
        <source>The starred papers are close-read</source>
        <translation>已加星标的论文均已精读</translation>
    </message>
    <message>
        <source>Star papers to close-read them</source>
        <translation>为论文加星标以便精读</translation>
    </message>
    <message>
        <source>This paper is already in the library; nothing was changed.</source>
        <translation>这篇论文已在文献库中；未做任何更改。</translation>
    </message>
    <message>
        <source>This paper was already in the library without its PDF; the PDF is uploaded from this file.</source>
        <translation>这篇论文已在文献库中但缺少 PDF；将从此文件上传 PDF。</translation>
    </message>
    <message>
        <source>Locate the PDF…</source>
        <translation>定位 PDF…</translation>
    </message>
    <message>
        <source>Upload this file</source>
        <translation>上传此文件</translation>
    </message>
</context>
<context>
    <name>LibraryPaperRow</name>
    <message>
        <source>(untitled)</source>
        <translation type="vanished">（无标题）</translation>
    </message>
</context>
<context>
    <name>LibraryRowMenu</name>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Interpret again</source>
        <translation>重新解读</translation>
    </message>
    <message>
        <source>Interpret</source>
        <translation>解读</translation>
    </message>
    <message>
        <source>Close-read again</source>
        <translation>重新精读</translation>
    </message>
    <message>
        <source>Close-read</source>
        <translation>精读</translation>
    </message>
    <message>
        <source>Remove the star</source>
        <translation>取消星标</translation>
    </message>
    <message>
        <source>Star for a close read</source>
        <translation>标星以待精读</translation>
    </message>
    <message>
        <source>Bring back</source>
        <translation>恢复</translation>
    </message>
    <message>
        <source>Set aside</source>
        <translation>搁置</translation>
    </message>
    <message>
        <source>Edit metadata</source>
        <translation>编辑元数据</translation>
    </message>
    <message>
        <source>Remove from library</source>
        <translation>从文献库中移除</translation>
    </message>
</context>
<context>
    <name>LlmClient</name>
    <message>
        <source>HTTP %1: %2</source>
        <translation>HTTP %1：%2</translation>
    </message>
    <message>
        <source>HTTP %1 from %2: %3</source>
        <translation>%2 返回 HTTP %1：%3</translation>
    </message>
    <message>
        <source>The connection closed before the answer was complete.</source>
        <translation>回答尚未完整，连接就已关闭。</translation>
    </message>
    <message>
        <source>The model&apos;s answer took longer than %1 minutes and was stopped.</source>
        <translation>模型的回答用时超过 %1 分钟，已被停止。</translation>
    </message>
    <message>
        <source>The model&apos;s answer grew past %1 MB and was stopped.</source>
        <translation>模型的回答超过 %1 MB，已被停止。</translation>
    </message>
    <message>
        <source>The model&apos;s tool call grew past %1 MB and was stopped.</source>
        <translation>模型的工具调用超过 %1 MB，已被停止。</translation>
    </message>
    <message>
        <source>The model sent nothing for %1 seconds; the request was abandoned.</source>
        <translation>模型在 %1 秒内没有发送任何内容；该请求已放弃。</translation>
    </message>
    <message>
        <source>Could not reach %1: %2. Check the address in Settings.</source>
        <translation>无法连接 %1：%2。请在“设置”中检查地址。</translation>
    </message>
    <message>
        <source>No API key configured.</source>
        <translation>未配置 API 密钥。</translation>
    </message>
    <message>
        <source>No model configured.</source>
        <translation>未配置模型。</translation>
    </message>
    <message>
        <source>The server accepted the request but closed the stream without returning any content.</source>
        <translation>服务器接受了请求，但未返回任何内容就关闭了数据流。</translation>
    </message>
</context>
<context>
    <name>LlmReply</name>
    <message>
        <source>The model request failed.</source>
        <translation>模型请求失败。</translation>
    </message>
</context>
<context>
    <name>LocalHttpServer</name>
    <message>
        <source>No sign-in is in progress.</source>
        <translation>当前没有进行中的登录。</translation>
    </message>
    <message>
        <source>The answer does not belong to this sign-in.</source>
        <translation>该应答不属于本次登录。</translation>
    </message>
    <message>
        <source>No token was returned.</source>
        <translation>未返回令牌。</translation>
    </message>
    <message>
        <source>Signed in</source>
        <translation>已登录</translation>
    </message>
    <message>
        <source>Sign-in failed</source>
        <translation>登录失败</translation>
    </message>
    <message>
        <source>Go back to Vellora and try again.</source>
        <translation>请返回 Vellora 重试。</translation>
    </message>
    <message>
        <source>Welcome back, &lt;b&gt;%1&lt;/b&gt;</source>
        <translation>欢迎回来，&lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>You can close this page and go back to Vellora.</source>
        <translation>您可以关闭此页面并返回 Vellora。</translation>
    </message>
    <message>
        <source>Close this page</source>
        <translation>关闭此页面</translation>
    </message>
    <message>
        <source>You can close this tab now.</source>
        <translation>现在可以关闭此标签页了。</translation>
    </message>
</context>
<context>
    <name>LocatePdfDialog</name>
    <message>
        <source>Locate the PDF</source>
        <translation>定位 PDF</translation>
    </message>
    <message>
        <source>PDF files (*.pdf)</source>
        <translation>PDF 文件 (*.pdf)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>所有文件 (*)</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <source>%1: %2</source>
        <translation type="vanished">%1：%2</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is encrypted. Enter the password:</source>
        <translation>“%1”已加密。请输入密码：</translation>
    </message>
    <message>
        <source>PDF</source>
        <translation>PDF</translation>
    </message>
    <message>
        <source>Translation</source>
        <translation type="vanished">翻译</translation>
    </message>
    <message>
        <source>TOC</source>
        <translation type="vanished">目录</translation>
    </message>
    <message>
        <source>Vision</source>
        <translation type="vanished">视觉识别</translation>
    </message>
    <message>
        <source>Chat</source>
        <translation>对话</translation>
    </message>
    <message>
        <source>Open PDF</source>
        <translation type="vanished">打开 PDF</translation>
    </message>
    <message>
        <source>PDF files (*.pdf)</source>
        <translation type="vanished">PDF 文件 (*.pdf)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation type="vanished">所有文件 (*)</translation>
    </message>
    <message>
        <source>Export extracted text</source>
        <translation type="vanished">导出提取的文本</translation>
    </message>
    <message>
        <source>Text files (*.txt)</source>
        <translation type="vanished">文本文件 (*.txt)</translation>
    </message>
    <message>
        <source>Failed to write extracted text.</source>
        <translation>写入提取的文本失败。</translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation type="vanished">打开文件夹</translation>
    </message>
    <message>
        <source>Update available: v%1</source>
        <translation type="vanished">有可用更新：v%1</translation>
    </message>
    <message>
        <source>Restarting…</source>
        <translation type="vanished">正在重启…</translation>
    </message>
    <message>
        <source>Downloading… %1%</source>
        <translation type="vanished">正在下载… %1%</translation>
    </message>
    <message>
        <source>Update now</source>
        <translation type="vanished">立即更新</translation>
    </message>
    <message>
        <source>Downloads and installs automatically, then restarts the app.</source>
        <translation type="vanished">自动下载并安装，然后重启应用。</translation>
    </message>
    <message>
        <source>No download for this platform yet — check the website.</source>
        <translation type="vanished">此平台暂无下载——请访问网站查看。</translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation type="vanished">忽略</translation>
    </message>
    <message>
        <source>1 · Open a paper</source>
        <translation type="vanished">1 · 打开论文</translation>
    </message>
    <message>
        <source>Click &lt;b&gt;Open…&lt;/b&gt; to load a single PDF, or &lt;b&gt;Open folder…&lt;/b&gt; to browse a whole library. You can also drag a .pdf into the window. Each paper opens in its own tab.</source>
        <translation type="vanished">点击&lt;b&gt;打开…&lt;/b&gt;载入单个 PDF，或点击&lt;b&gt;打开文件夹…&lt;/b&gt;浏览整个文库。也可以把 .pdf 文件拖进窗口。每篇论文都在各自的标签页中打开。</translation>
    </message>
    <message>
        <source>2 · Toggle panels</source>
        <translation type="vanished">2 · 显示或隐藏面板</translation>
    </message>
    <message>
        <source>Use the toolbar&apos;s &lt;b&gt;Folder / TOC / Chat&lt;/b&gt; buttons to show or hide each pane.</source>
        <translation type="vanished">使用工具栏上的&lt;b&gt;文件夹 / 目录 / 对话&lt;/b&gt;按钮显示或隐藏各个面板。</translation>
    </message>
    <message>
        <source>3 · Move panels</source>
        <translation type="vanished">3 · 移动面板</translation>
    </message>
    <message>
        <source>Each pane has a small &lt;b&gt;⋮⋮ grip&lt;/b&gt; in its top-left corner. Press and drag a grip horizontally to slide that pane to a new slot in the layout — a vertical marker shows where it will land. The arrangement is remembered between launches.</source>
        <translation type="vanished">每个面板左上角都有一个小小的&lt;b&gt;⋮⋮ 拖动柄&lt;/b&gt;。按住拖动柄左右拖动，即可把该面板移到布局中的新位置——一条竖线会标出它将落下的位置。面板的排列在下次启动时仍会保留。</translation>
    </message>
    <message>
        <source>4 · Translate paragraphs</source>
        <translation type="vanished">4 · 翻译段落</translation>
    </message>
    <message>
        <source>Click &lt;b&gt;Translate&lt;/b&gt; to translate every paragraph at once. Or right-click a single paragraph to translate, split, merge, delete, or quote it into the chat.</source>
        <translation type="vanished">点击&lt;b&gt;翻译&lt;/b&gt;可一次翻译所有段落。也可以右键单击某个段落，对它进行翻译、拆分、合并、删除，或将其引用到对话中。</translation>
    </message>
    <message>
        <source>5 · Chat with the paper</source>
        <translation type="vanished">5 · 与论文对话</translation>
    </message>
    <message>
        <source>Open the &lt;b&gt;Chat&lt;/b&gt; pane and ask questions. The model can read pages, search the text, and view rendered figures with vision. Each paper keeps its own list of &lt;b&gt;chat sessions&lt;/b&gt; in the tab strip on top — + to add, × to close, double-click to rename.</source>
        <translation type="vanished">打开&lt;b&gt;对话&lt;/b&gt;面板提问。模型可以阅读页面、搜索全文，并借助视觉识别查看渲染出的图表。每篇论文在顶部标签栏中都有自己的&lt;b&gt;对话会话&lt;/b&gt;列表——点 + 新建，点 × 关闭，双击重命名。</translation>
    </message>
    <message>
        <source>6 · Sign in to sync</source>
        <translation type="vanished">6 · 登录以同步</translation>
    </message>
    <message>
        <source>Click &lt;b&gt;Sign in&lt;/b&gt; to log in through your organisation&apos;s CAS page in the browser — the app never stores your password. Signed in, your library lives in the cloud: papers, metadata and AI interpretations sync across devices and stay readable offline.</source>
        <translation type="vanished">点击&lt;b&gt;登录&lt;/b&gt;，在浏览器中通过所在机构的 CAS 页面登录——应用绝不会保存你的密码。登录后，你的文库保存在云端：论文、元数据和 AI 解读会在各设备间同步，离线时也能阅读。</translation>
    </message>
    <message>
        <source>7 · Share a project library</source>
        <translation type="vanished">7 · 共享项目文库</translation>
    </message>
    <message>
        <source>The &lt;b&gt;Lib&lt;/b&gt; pane organises papers by research project. Invite teammates by email as &lt;b&gt;owner / editor / viewer&lt;/b&gt; — everyone shares the same library, full-text search included, and shared AI interpretations appear under &lt;b&gt;Shared&lt;/b&gt;.</source>
        <translation type="vanished">&lt;b&gt;文库&lt;/b&gt;面板按研究项目整理论文。可以通过电子邮件邀请队友，身份为&lt;b&gt;所有者 / 编辑者 / 查看者&lt;/b&gt;——所有人共享同一个文库（包括全文搜索），共享的 AI 解读显示在&lt;b&gt;共享&lt;/b&gt;下。</translation>
    </message>
    <message>
        <source>8 · Configure your LLM</source>
        <translation type="vanished">8 · 配置 LLM</translation>
    </message>
    <message>
        <source>Open &lt;b&gt;Settings…&lt;/b&gt; to add a model and API key (Anthropic Claude or any OpenAI-compatible endpoint). Its &lt;b&gt;Prompts&lt;/b&gt; page holds the system prompts, if you want to change what the model is told. Re-open this tour any time from the &lt;b&gt;?&lt;/b&gt; button.</source>
        <translation type="vanished">打开&lt;b&gt;设置…&lt;/b&gt;添加模型和 API 密钥（Anthropic Claude 或任何兼容 OpenAI 的端点）。如果想修改对模型的指示，可在其&lt;b&gt;提示词&lt;/b&gt;页面编辑系统提示词。随时可以通过 &lt;b&gt;?&lt;/b&gt; 按钮重新打开本导览。</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>文件夹</translation>
    </message>
    <message>
        <source>Library</source>
        <translation>文库</translation>
    </message>
    <message>
        <source>Outline</source>
        <translation>大纲</translation>
    </message>
    <message>
        <source>Paragraphs</source>
        <translation>段落</translation>
    </message>
    <message>
        <source>Interpretation</source>
        <translation>解读</translation>
    </message>
    <message>
        <source>Project analyses</source>
        <translation>项目分析</translation>
    </message>
    <message>
        <source>Tasks</source>
        <translation>任务</translation>
    </message>
</context>
<context>
    <name>MainToolBar</name>
    <message>
        <source>Segmenting…</source>
        <translation>正在切分…</translation>
    </message>
    <message>
        <source>GROBID…</source>
        <translation>GROBID…</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>page %1 / %2 · %3 paragraphs</source>
        <translation>第 %1 / %2 页 · %3 个段落</translation>
    </message>
    <message>
        <source>Open PDF</source>
        <translation>打开 PDF</translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation>打开文件夹</translation>
    </message>
    <message>
        <source>Export text</source>
        <translation>导出文本</translation>
    </message>
    <message>
        <source>Raw text, line boxes and paragraphs, as .txt</source>
        <translation>原始文本、行框和段落，导出为 .txt</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>缩小</translation>
    </message>
    <message>
        <source>Back to 100%</source>
        <translation>恢复到 100%</translation>
    </message>
    <message>
        <source>Zoom in</source>
        <translation>放大</translation>
    </message>
    <message>
        <source>Fit width</source>
        <translation>适合宽度</translation>
    </message>
    <message>
        <source>Hand tool</source>
        <translation>抓手工具</translation>
    </message>
    <message>
        <source>Drag to move the page; off = select text</source>
        <translation>拖动以移动页面；关闭时可选择文本</translation>
    </message>
    <message>
        <source>Sign in</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>New project</source>
        <translation>新建项目</translation>
    </message>
    <message>
        <source>Project settings</source>
        <translation>项目设置</translation>
    </message>
    <message>
        <source>Rename or delete this project</source>
        <translation>重命名或删除此项目</translation>
    </message>
    <message>
        <source>Members</source>
        <translation>成员</translation>
    </message>
    <message>
        <source>Research profile</source>
        <translation>研究概况</translation>
    </message>
    <message>
        <source>Not written yet — what is this project trying to find out?</source>
        <translation>尚未填写——这个项目想要探究什么？</translation>
    </message>
    <message>
        <source>%1 · %2</source>
        <translation>%1 · %2</translation>
    </message>
    <message>
        <source>LLM not configured</source>
        <translation>未配置 LLM</translation>
    </message>
    <message>
        <source>More buttons</source>
        <translation>更多按钮</translation>
    </message>
    <message>
        <source>Everything running, and how far along</source>
        <translation>所有正在运行的任务及其进度</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Tour</source>
        <translation>导览</translation>
    </message>
    <message>
        <source>The getting-started walkthrough</source>
        <translation>入门引导</translation>
    </message>
</context>
<context>
    <name>ManageLayoutsDialog</name>
    <message>
        <source>No panes showing</source>
        <translation>未显示任何面板</translation>
    </message>
    <message>
        <source>Manage layouts</source>
        <translation>管理布局</translation>
    </message>
    <message>
        <source>Rename a saved arrangement or throw one away. Switching to a layout is done from the layout menu; nothing here moves the panes on screen.</source>
        <translation>重命名或删除已保存的布局。切换布局请使用布局菜单；此处的操作不会移动屏幕上的面板。</translation>
    </message>
    <message>
        <source>Nothing saved yet — arrange the panes the way you like and save the layout from the layout menu.</source>
        <translation>尚未保存任何布局——按自己的喜好排好面板，再从布局菜单保存布局。</translation>
    </message>
    <message>
        <source>In use</source>
        <translation>使用中</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>重命名</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>This layout will be gone. The panes on screen stay exactly as they are.</source>
        <translation>此布局将被删除。屏幕上的面板保持原样。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Save current layout…</source>
        <translation>保存当前布局…</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>MathBlock</name>
    <message>
        <source>Copy LaTeX source</source>
        <translation>复制 LaTeX 源码</translation>
    </message>
</context>
<context>
    <name>MembersDialog</name>
    <message>
        <source>Owner</source>
        <translation>所有者</translation>
    </message>
    <message>
        <source>Editor</source>
        <translation>编辑者</translation>
    </message>
    <message>
        <source>Viewer</source>
        <translation>查看者</translation>
    </message>
    <message>
        <source>Members — %1</source>
        <translation>成员——%1</translation>
    </message>
    <message>
        <source>Remove from the project</source>
        <translation>从项目中移除</translation>
    </message>
    <message>
        <source>Invite by email</source>
        <translation>通过电子邮件邀请</translation>
    </message>
    <message>
        <source>They must already have an account.</source>
        <translation>对方须已有账户。</translation>
    </message>
    <message>
        <source>Invite</source>
        <translation>邀请</translation>
    </message>
</context>
<context>
    <name>MessageRow</name>
    <message>
        <source>You</source>
        <translation>你</translation>
    </message>
    <message>
        <source>Assistant</source>
        <translation>助手</translation>
    </message>
    <message>
        <source>Error: %1</source>
        <translation>错误：%1</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Open a PDF first.</source>
        <translation>请先打开一个 PDF。</translation>
    </message>
    <message>
        <source>No model is configured. Open Settings to add a model and API key.</source>
        <translation>尚未配置模型。请打开“设置”添加模型和 API 密钥。</translation>
    </message>
    <message>
        <source>Ask the same question again</source>
        <translation>重新提出同一个问题</translation>
    </message>
</context>
<context>
    <name>MetadataDialog</name>
    <message>
        <source>Journal article</source>
        <translation>期刊论文</translation>
    </message>
    <message>
        <source>Conference paper</source>
        <translation>会议论文</translation>
    </message>
    <message>
        <source>Preprint</source>
        <translation>预印本</translation>
    </message>
    <message>
        <source>Book</source>
        <translation>图书</translation>
    </message>
    <message>
        <source>Book section</source>
        <translation>图书章节</translation>
    </message>
    <message>
        <source>Thesis</source>
        <translation>学位论文</translation>
    </message>
    <message>
        <source>Report</source>
        <translation>报告</translation>
    </message>
    <message>
        <source>Webpage</source>
        <translation>网页</translation>
    </message>
    <message>
        <source>Edit metadata</source>
        <translation>编辑元数据</translation>
    </message>
    <message>
        <source>Paste a DOI or arXiv id to auto-fill</source>
        <translation>粘贴 DOI 或 arXiv 编号以自动填写</translation>
    </message>
    <message>
        <source>Fetch</source>
        <translation>获取</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>类型</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>标题</translation>
    </message>
    <message>
        <source>Authors</source>
        <translation>作者</translation>
    </message>
    <message>
        <source>comma-separated</source>
        <translation>用逗号分隔</translation>
    </message>
    <message>
        <source>Year</source>
        <translation>年份</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>来源</translation>
    </message>
    <message>
        <source>journal / conference</source>
        <translation>期刊 / 会议</translation>
    </message>
    <message>
        <source>DOI</source>
        <translation>DOI</translation>
    </message>
    <message>
        <source>arXiv</source>
        <translation>arXiv</translation>
    </message>
    <message>
        <source>Tags</source>
        <translation>标签</translation>
    </message>
    <message>
        <source>Changed elsewhere to: %1</source>
        <translation>已在别处改为：%1</translation>
    </message>
    <message>
        <source>Cleared elsewhere.</source>
        <translation>已在别处清空。</translation>
    </message>
    <message>
        <source>Found by the look-up: %1</source>
        <translation>查找到的值：%1</translation>
    </message>
    <message>
        <source>Filled in from the look-up. Save stores it; Cancel leaves the item as it was.</source>
        <translation>已按查找结果填写。保存后写入条目；取消则条目保持原样。</translation>
    </message>
    <message>
        <source>Saved before: %1</source>
        <translation>之前保存的：%1</translation>
    </message>
    <message>
        <source>Put back what you had typed</source>
        <translation>放回你输入的内容</translation>
    </message>
    <message>
        <source>Keep the value saved before</source>
        <translation>保留之前保存的值</translation>
    </message>
    <message>
        <source>You had typed: %1</source>
        <translation>你输入的是：%1</translation>
    </message>
    <message>
        <source>You had cleared it.</source>
        <translation>你已将其清空。</translation>
    </message>
</context>
<context>
    <name>MetadataFieldNote</name>
    <message>
        <source>Keep</source>
        <translation>保留</translation>
    </message>
    <message>
        <source>Keep the value saved before</source>
        <translation>保留之前保存的值</translation>
    </message>
    <message>
        <source>Use</source>
        <translation>采用</translation>
    </message>
    <message>
        <source>Put the value the look-up found in the field</source>
        <translation>将查找到的值填入此字段</translation>
    </message>
</context>
<context>
    <name>MetadataService</name>
    <message>
        <source>No DOI/arXiv id found; fill manually.</source>
        <translation>未找到 DOI/arXiv 编号；请手动填写。</translation>
    </message>
    <message>
        <source>Unrecognised identifier.</source>
        <translation>无法识别的标识符。</translation>
    </message>
    <message>
        <source>The project changed during the lookup; nothing was written.</source>
        <translation>查询期间项目已切换；未写入任何内容。</translation>
    </message>
    <message>
        <source>Looking up DOI…</source>
        <translation>正在查询 DOI…</translation>
    </message>
    <message>
        <source>DOI lookup timed out.</source>
        <translation>DOI 查询超时。</translation>
    </message>
    <message>
        <source>DOI returned no metadata.</source>
        <translation>DOI 未返回元数据。</translation>
    </message>
    <message>
        <source>DOI lookup failed (HTTP %1)</source>
        <translation>DOI 查询失败（HTTP %1）</translation>
    </message>
    <message>
        <source>Looking up arXiv…</source>
        <translation>正在查询 arXiv…</translation>
    </message>
    <message>
        <source>arXiv lookup timed out.</source>
        <translation>arXiv 查询超时。</translation>
    </message>
    <message>
        <source>arXiv returned no metadata.</source>
        <translation>arXiv 未返回元数据。</translation>
    </message>
    <message>
        <source>The library entry is gone; nothing was written.</source>
        <translation>该文献条目已不存在；未写入任何内容。</translation>
    </message>
    <message>
        <source>The metadata could not be saved. Check that you may still edit this project and that the disk has free space, then look it up again.</source>
        <translation>元数据未能保存。请确认你仍可编辑此项目且磁盘有可用空间，然后重新查询。</translation>
    </message>
    <message>
        <source>Metadata filled.</source>
        <translation>元数据已填写。</translation>
    </message>
    <message>
        <source>Metadata filled where you had not changed it since the look-up began. What it found for your changes is under “Edits not saved”.</source>
        <translation>已在查询开始后你未改动的字段中填写元数据。你改动过的字段，其查询结果列在“未保存的编辑”中。</translation>
    </message>
    <message>
        <source>The look-up found nothing to add.</source>
        <translation>查询未找到可补充的内容。</translation>
    </message>
</context>
<context>
    <name>MethodPart</name>
    <message>
        <source>What goes in</source>
        <translation>输入</translation>
    </message>
    <message>
        <source>What comes out</source>
        <translation>输出</translation>
    </message>
    <message>
        <source>Step by step</source>
        <translation>逐步说明</translation>
    </message>
    <message>
        <source>new here</source>
        <translation>本文新提出</translation>
    </message>
    <message>
        <source>prior work</source>
        <translation>已有工作</translation>
    </message>
    <message>
        <source>This step is the paper&apos;s own contribution.</source>
        <translation>这一步是论文自己的贡献。</translation>
    </message>
    <message>
        <source>This step is taken from earlier work.</source>
        <translation>这一步来自已有工作。</translation>
    </message>
    <message>
        <source>A worked example</source>
        <translation>一个完整示例</translation>
    </message>
</context>
<context>
    <name>ModelPage</name>
    <message>
        <source>The model that reads</source>
        <translation>负责阅读的模型</translation>
    </message>
    <message>
        <source>Provider</source>
        <translation>服务商</translation>
    </message>
    <message>
        <source>Model</source>
        <translation>模型</translation>
    </message>
    <message>
        <source>Fetching…</source>
        <translation>正在获取…</translation>
    </message>
    <message>
        <source>Fetch</source>
        <translation>获取</translation>
    </message>
    <message>
        <source>Base URL</source>
        <translation>Base URL</translation>
    </message>
    <message>
        <source>API key</source>
        <translation>API 密钥</translation>
    </message>
    <message>
        <source>The key is empty — until one is saved, the toolbar will show &quot;LLM not configured&quot; and nothing can call the model. Keys stay on this machine; they do not sync with the account.</source>
        <translation>密钥为空——在保存密钥之前，工具栏会显示“LLM 未配置”，且无法调用模型。密钥只保存在本机，不会随账户同步。</translation>
    </message>
    <message>
        <source>Temperature</source>
        <translation>温度</translation>
    </message>
    <message>
        <source>Max output tokens</source>
        <translation>最大输出 token 数</translation>
    </message>
    <message>
        <source>Context window</source>
        <translation>上下文窗口</translation>
    </message>
    <message>
        <source>The endpoint follows the provider. Pick “openai-compatible” to point at a gateway of your own.</source>
        <translation>端点随服务商而定。选择“openai-compatible”可指向你自己的网关。</translation>
    </message>
    <message>
        <source>This model does the reading: interpretation, the close reading, the project-wide analyses, chat, summaries and vision. Only translation can be pointed somewhere else.</source>
        <translation>此模型负责阅读：解读、精读、项目级分析、对话、摘要和视觉识别。只有翻译可以改用别处的模型。</translation>
    </message>
    <message>
        <source>Settings are stored per-user in the OS-native settings location. The API keys live only in the OS keychain (Keychain on macOS, Credential Manager on Windows, the Secret Service on Linux); when no keychain is available a key is kept in memory for this session only and never written to disk in plain text.</source>
        <translation>设置按用户保存在操作系统的标准设置位置。API 密钥只保存在系统钥匙串中（macOS 上为钥匙串，Windows 上为凭据管理器，Linux 上为 Secret Service）；没有可用的钥匙串时，密钥仅在本次会话中保存在内存里，绝不会以明文写入磁盘。</translation>
    </message>
</context>
<context>
    <name>NotesView</name>
    <message>
        <source>Your own notes on this paper. They are kept in their own place, so regenerating an interpretation never touches them.</source>
        <translation>你对这篇论文的笔记。它们单独保存，重新生成解读不会影响它们。</translation>
    </message>
    <message>
        <source>Nothing yet. Any statement in an interpretation can be saved here from its ⋯ menu.</source>
        <translation>还没有笔记。解读中的任何陈述都可以通过它的 ⋯ 菜单保存到这里。</translation>
    </message>
    <message>
        <source>Write a note…</source>
        <translation>写一条笔记…</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
</context>
<context>
    <name>OpenAiClient</name>
    <message>
        <source>The LLM gateway reported an error.</source>
        <translation>LLM 网关报告了错误。</translation>
    </message>
    <message>
        <source>The server&apos;s answer could not be read.</source>
        <translation>无法读取服务器的响应。</translation>
    </message>
</context>
<context>
    <name>PaneRow</name>
    <message>
        <source>Dropped file is not a PDF.</source>
        <translation>拖入的文件不是 PDF。</translation>
    </message>
    <message>
        <source>Web links cannot be opened here. Download the PDF, then drop the file or use Open….</source>
        <translation>此处无法打开网页链接。请先下载 PDF，再拖入该文件或使用“打开…”。</translation>
    </message>
</context>
<context>
    <name>PaneSlot</name>
    <message>
        <source>%1: not available in this version.</source>
        <translation>%1：此版本尚不可用。</translation>
    </message>
    <message>
        <source>%1 is folded: the window is too narrow for every pane. Click to open it; another pane folds instead.</source>
        <translation>%1 已折叠：窗口太窄，放不下所有面板。点击即可展开，其他面板会改为折叠。</translation>
    </message>
</context>
<context>
    <name>PaneToggleGroup</name>
    <message>
        <source>PDFs on this machine</source>
        <translation>本机上的 PDF</translation>
    </message>
    <message>
        <source>%1 — click to watch or stop</source>
        <translation>%1——点击查看或停止</translation>
    </message>
    <message>
        <source>Close-reading</source>
        <translation>正在精读</translation>
    </message>
    <message>
        <source>Interpreting</source>
        <translation>正在解读</translation>
    </message>
    <message>
        <source>This project&apos;s papers</source>
        <translation>本项目的论文</translation>
    </message>
    <message>
        <source>Text and translation, paragraph by paragraph</source>
        <translation>逐段查看原文和译文</translation>
    </message>
    <message>
        <source>The paper&apos;s sections</source>
        <translation>论文的章节</translation>
    </message>
    <message>
        <source>Quick read, close read and notes</source>
        <translation>速读、精读和笔记</translation>
    </message>
    <message>
        <source>Ask about this paper</source>
        <translation>就这篇论文提问</translation>
    </message>
    <message>
        <source>What the whole project adds up to</source>
        <translation>整个项目的综合分析</translation>
    </message>
    <message>
        <source>Saved layouts — showing “%1”</source>
        <translation>已保存的布局——当前为“%1”</translation>
    </message>
    <message>
        <source>Saved layouts: arrange the panes, save that arrangement under a name, and switch between them</source>
        <translation>已保存的布局：排列好面板后，将该布局命名保存，并可随时切换</translation>
    </message>
</context>
<context>
    <name>PaneWiring</name>
    <message>
        <source>Translation</source>
        <translation>翻译</translation>
    </message>
</context>
<context>
    <name>PaperController</name>
    <message>
        <source>The paragraphs of this paper could not be saved to %1 (%2). They are kept beside that file, and join it once it can be written again.</source>
        <translation>这篇论文的段落无法保存到 %1（%2）。它们保存在该文件旁边，等该文件能再次写入时并入其中。</translation>
    </message>
    <message>
        <source>The paragraphs of this paper could not be saved to %1 (%2), nor beside it. They are kept only while the app runs.</source>
        <translation>这篇论文的段落无法保存到 %1（%2），也无法保存在它旁边。它们只在应用运行期间保留。</translation>
    </message>
    <message>
        <source>Paragraphs waiting to join this paper&apos;s saved ones could not be read from %1 (%2). That file is left as it is; changes made now are kept beside it and join the saved paragraphs after it, once it can be read again.</source>
        <translation>等待并入这篇论文已保存段落的段落无法从 %1 读取（%2）。该文件保持原样；现在所做的修改保存在它旁边，等它能再次读取时，排在它之后并入已保存的段落。</translation>
    </message>
    <message>
        <source>File not found.</source>
        <translation>找不到文件。</translation>
    </message>
    <message>
        <source>Invalid PDF format.</source>
        <translation>PDF 格式无效。</translation>
    </message>
    <message>
        <source>Unsupported PDF security scheme.</source>
        <translation>不支持此 PDF 的安全机制。</translation>
    </message>
    <message>
        <source>PDF data not yet available.</source>
        <translation>PDF 数据尚不可用。</translation>
    </message>
    <message>
        <source>The PDF needs a password.</source>
        <translation>此 PDF 需要密码。</translation>
    </message>
    <message>
        <source>Failed to load PDF.</source>
        <translation>加载 PDF 失败。</translation>
    </message>
    <message>
        <source>The saved paragraphs of this paper could not be read from %1 (%2). They are left as they are, and none are shown. Segmenting the paper shows a fresh split, which is neither saved nor shared, so changes made to it are not kept; translations made meanwhile are kept and shared.</source>
        <translation>这篇论文已保存的段落无法从 %1 读取（%2）。文件保持原样，因此当前不显示任何段落。切分这篇论文会显示重新切分的段落，它既不会保存也不会共享，因此对它所做的修改不会保留；在此期间完成的翻译会保存并共享。</translation>
    </message>
    <message>
        <source>The saved paragraphs of this paper could not be read from %1 (%2). They are left as they are; the paragraphs shown are a fresh split, which is neither saved nor shared, so changes made to it are not kept. Translations made meanwhile are kept and shared.</source>
        <translation>这篇论文已保存的段落无法从 %1 读取（%2）。文件保持原样；当前显示的是重新切分的段落，既不会保存也不会共享，因此对它所做的修改不会保留。在此期间完成的翻译会保存并共享。</translation>
    </message>
</context>
<context>
    <name>PaperPage</name>
    <message>
        <source>This page could not be drawn. Close the paper and open it again.</source>
        <translation>此页无法绘制。请关闭论文后重新打开。</translation>
    </message>
</context>
<context>
    <name>PaperSource</name>
    <message>
        <source>This library entry has no PDF attached.</source>
        <translation>这个文献条目没有附带 PDF。</translation>
    </message>
    <message>
        <source>This library entry&apos;s paper id is not valid, so its PDF cannot be read.</source>
        <translation>这个文献条目的论文标识无效，因此无法读取它的 PDF。</translation>
    </message>
    <message>
        <source>fetching the PDF</source>
        <translation>正在获取 PDF</translation>
    </message>
    <message>
        <source>The PDF could not be fetched.</source>
        <translation>无法获取 PDF。</translation>
    </message>
    <message>
        <source>The PDF is not where the library says it is.</source>
        <translation>PDF 不在文献库记录的位置。</translation>
    </message>
    <message>
        <source>reading the PDF</source>
        <translation>正在读取 PDF</translation>
    </message>
    <message>
        <source>The PDF found for this library entry is a different paper.</source>
        <translation>为这个文献条目找到的 PDF 是另一篇论文。</translation>
    </message>
    <message>
        <source>Nothing could be extracted from this PDF — it may be a scan with no text layer.</source>
        <translation>无法从这个 PDF 中提取任何内容——它可能是没有文字层的扫描件。</translation>
    </message>
</context>
<context>
    <name>PaperStateFace</name>
    <message>
        <source>Drag a PDF here, or click Open…</source>
        <translation>将 PDF 拖到此处，或点击“打开…”</translation>
    </message>
    <message>
        <source>This PDF could not be opened</source>
        <translation>无法打开此 PDF</translation>
    </message>
    <message>
        <source>Opening…</source>
        <translation>正在打开…</translation>
    </message>
</context>
<context>
    <name>PaperSyncService</name>
    <message>
        <source>This paper is too large to share (%1 MB); it stays on this machine.</source>
        <translation>这篇论文太大，无法共享（%1 MB），将只保留在本机。</translation>
    </message>
    <message>
        <source>a collaborator</source>
        <translation>一位协作者</translation>
    </message>
    <message numerus="yes">
        <source>Restored %n paragraph you segmented on another machine.</source>
        <translation>
            <numerusform>已恢复您在另一台电脑上切分的 %n 个段落。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Restored %n paragraphs you segmented on another machine.</source>
        <translation>
            <numerusform>已恢复您在另一台电脑上切分的 %n 个段落。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Using %n paragraph segmented by %1.</source>
        <translation>
            <numerusform>正在使用 %1 切分的 %n 个段落。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Using %n paragraphs segmented by %1.</source>
        <translation>
            <numerusform>正在使用 %1 切分的 %n 个段落。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Picked up %n translated paragraph already done in this project.</source>
        <translation>
            <numerusform>已采用本项目中已完成翻译的 %n 个段落。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Picked up %n translated paragraphs already done in this project.</source>
        <translation>
            <numerusform>已采用本项目中已完成翻译的 %n 个段落。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Restored %n translated paragraph from your other machine.</source>
        <translation>
            <numerusform>已从您的另一台电脑恢复 %n 个已翻译段落。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Restored %n translated paragraphs from your other machine.</source>
        <translation>
            <numerusform>已从您的另一台电脑恢复 %n 个已翻译段落。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Restored %n translated paragraph you shared in this project.</source>
        <translation>
            <numerusform>已恢复您在此项目中共享的 %n 个已翻译段落。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Restored %n translated paragraphs you shared in this project.</source>
        <translation>
            <numerusform>已恢复您在此项目中共享的 %n 个已翻译段落。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The split of this paper saved on this computer is newer than yours in the project (%n paragraph): it is kept and shared. The project&apos;s split is listed under “Edits not saved”.</source>
        <translation>
            <numerusform>这台电脑上保存的这篇论文的切分比项目中您的切分（%n 个段落）更新：已保留并共享它。项目中的切分已列在“未保存的编辑”中。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The split of this paper saved on this computer is newer than yours in the project (%n paragraphs): it is kept and shared. The project&apos;s split is listed under “Edits not saved”.</source>
        <translation>
            <numerusform>这台电脑上保存的这篇论文的切分比项目中您的切分（%n 个段落）更新：已保留并共享它。项目中的切分已列在“未保存的编辑”中。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The project holds a newer split of yours for this paper (%n paragraph): it is kept and shown. The split saved on this computer is listed under “Edits not saved”.</source>
        <translation>
            <numerusform>项目中有您对这篇论文更新的一份切分（%n 个段落）：已保留并显示它。这台电脑上保存的切分已列在“未保存的编辑”中。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The project holds a newer split of yours for this paper (%n paragraphs): it is kept and shown. The split saved on this computer is listed under “Edits not saved”.</source>
        <translation>
            <numerusform>项目中有您对这篇论文更新的一份切分（%n 个段落）：已保留并显示它。这台电脑上保存的切分已列在“未保存的编辑”中。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The project holds another split of yours for this paper (%n paragraph), not shown on this computer before: it is kept and shown. The split made here is listed under “Edits not saved”.</source>
        <translation>
            <numerusform>项目中有您对这篇论文的另一份切分（%n 个段落），此前未在这台电脑上显示过：已保留并显示它。在这里做的切分已列在“未保存的编辑”中。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The project holds another split of yours for this paper (%n paragraphs), not shown on this computer before: it is kept and shown. The split made here is listed under “Edits not saved”.</source>
        <translation>
            <numerusform>项目中有您对这篇论文的另一份切分（%n 个段落），此前未在这台电脑上显示过：已保留并显示它。在这里做的切分已列在“未保存的编辑”中。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The split you restored (%n paragraph) is shown and kept in the project. The change you made since to the split shown before is listed under “Edits not saved”.</source>
        <translation>
            <numerusform>您恢复的切分（%n 个段落）已显示并保留在项目中。之后您对先前显示的切分所做的更改已列在“未保存的编辑”中。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The split you restored (%n paragraphs) is shown and kept in the project. The change you made since to the split shown before is listed under “Edits not saved”.</source>
        <translation>
            <numerusform>您恢复的切分（%n 个段落）已显示并保留在项目中。之后您对先前显示的切分所做的更改已列在“未保存的编辑”中。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Restored %n paragraph you shared in this project.</source>
        <translation>
            <numerusform>已恢复您在此项目中共享的 %n 个段落。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Restored %n paragraphs you shared in this project.</source>
        <translation>
            <numerusform>已恢复您在此项目中共享的 %n 个段落。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Using %n paragraph shared in this project.</source>
        <translation>
            <numerusform>正在使用本项目中共享的 %n 个段落。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Using %n paragraphs shared in this project.</source>
        <translation>
            <numerusform>正在使用本项目中共享的 %n 个段落。</numerusform>
        </translation>
    </message>
    <message>
        <source>shared in this project</source>
        <translation>本项目中共享</translation>
    </message>
    <message numerus="yes">
        <source>Your split of this paper was replaced by one you restored on another machine (%n paragraph), shown now. The split it replaced is listed under “Edits not saved” on that machine.</source>
        <translation>
            <numerusform>您对这篇论文的切分已被您在另一台电脑上恢复的切分（%n 个段落）取代，现已显示。被取代的切分列在那台电脑的“未保存的编辑”中。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Your split of this paper was replaced by one you restored on another machine (%n paragraphs), shown now. The split it replaced is listed under “Edits not saved” on that machine.</source>
        <translation>
            <numerusform>您对这篇论文的切分已被您在另一台电脑上恢复的切分（%n 个段落）取代，现已显示。被取代的切分列在那台电脑的“未保存的编辑”中。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Showing your split of this paper from the project (%n paragraph). The split an earlier version saved on this computer names no account: it is kept, and listed under “Edits not saved”.</source>
        <translation>
            <numerusform>正在显示项目中您对这篇论文的切分（%n 个段落）。早先版本在这台电脑上保存的切分未注明账户：已保留它，并列在“未保存的编辑”中。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Showing your split of this paper from the project (%n paragraphs). The split an earlier version saved on this computer names no account: it is kept, and listed under “Edits not saved”.</source>
        <translation>
            <numerusform>正在显示项目中您对这篇论文的切分（%n 个段落）。早先版本在这台电脑上保存的切分未注明账户：已保留它，并列在“未保存的编辑”中。</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PaperTabStrip</name>
    <message>
        <source>Close Tab</source>
        <translation>关闭标签页</translation>
    </message>
    <message>
        <source>Close Others</source>
        <translation>关闭其他标签页</translation>
    </message>
    <message>
        <source>Close All</source>
        <translation>全部关闭</translation>
    </message>
    <message>
        <source>Scroll tabs left</source>
        <translation>向左滚动标签页</translation>
    </message>
    <message>
        <source>Scroll tabs right</source>
        <translation>向右滚动标签页</translation>
    </message>
</context>
<context>
    <name>PaperToolGroup</name>
    <message>
        <source>Open a PDF first.</source>
        <translation>请先打开一个 PDF。</translation>
    </message>
    <message>
        <source>No model is configured. Open Settings to add a model and API key.</source>
        <translation>尚未配置模型。请打开“设置”添加模型和 API 密钥。</translation>
    </message>
    <message>
        <source>Split into paragraphs</source>
        <translation>切分段落</translation>
    </message>
    <message>
        <source>Split again</source>
        <translation>重新切分</translation>
    </message>
    <message>
        <source>Needed for translation, outline and chat</source>
        <translation>翻译、大纲和对话都需要先切分</translation>
    </message>
    <message>
        <source>Discards the current division</source>
        <translation>将丢弃当前的切分结果</translation>
    </message>
    <message>
        <source>Stop translating</source>
        <translation>停止翻译</translation>
    </message>
    <message>
        <source>Translate</source>
        <translation>翻译</translation>
    </message>
    <message>
        <source>Every paragraph</source>
        <translation>翻译所有段落</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Retry translation</source>
        <translation>重试翻译</translation>
    </message>
    <message>
        <source>Only the paragraphs that failed</source>
        <translation>仅重试失败的段落</translation>
    </message>
    <message>
        <source>Read with vision</source>
        <translation>视觉识别</translation>
    </message>
    <message>
        <source>Figures, tables and equations on this page</source>
        <translation>识别本页的图、表和公式</translation>
    </message>
    <message>
        <source>Quote to chat</source>
        <translation>引用到对话</translation>
    </message>
    <message>
        <source>The highlighted text</source>
        <translation>引用选中的文本</translation>
    </message>
</context>
<context>
    <name>ParagraphSplitter</name>
    <message>
        <source>File not found.</source>
        <translation>找不到文件。</translation>
    </message>
    <message>
        <source>Invalid PDF format.</source>
        <translation>PDF 格式无效。</translation>
    </message>
    <message>
        <source>Unsupported PDF security scheme.</source>
        <translation type="vanished">不支持此 PDF 的安全机制。</translation>
    </message>
    <message>
        <source>PDF data not yet available.</source>
        <translation type="vanished">PDF 数据尚不可用。</translation>
    </message>
    <message>
        <source>The PDF needs a password.</source>
        <translation>此 PDF 需要密码。</translation>
    </message>
    <message>
        <source>Failed to load PDF.</source>
        <translation>加载 PDF 失败。</translation>
    </message>
</context>
<context>
    <name>PasswordDialog</name>
    <message>
        <source>This PDF is encrypted. Enter the password:</source>
        <translation>此 PDF 已加密。请输入密码：</translation>
    </message>
    <message>
        <source>Password required</source>
        <translation>需要密码</translation>
    </message>
    <message>
        <source>That password was not accepted.</source>
        <translation>密码不正确。</translation>
    </message>
</context>
<context>
    <name>PasteAction</name>
    <message>
        <source>Paste</source>
        <translation>粘贴</translation>
    </message>
</context>
<context>
    <name>PdfContextMenu</name>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Translate Selection</source>
        <translation>翻译所选内容</translation>
    </message>
    <message>
        <source>No model yet: see Settings</source>
        <translation>尚无模型：请见“设置”</translation>
    </message>
    <message>
        <source>Select All on Page</source>
        <translation>全选本页</translation>
    </message>
</context>
<context>
    <name>ProfileInUseWindow</name>
    <message>
        <source>Vellora is already running with this profile, but it does not answer. Wait a moment for its window, or end the running Vellora and start it again.</source>
        <translation>Vellora 已经在使用这份用户配置运行，但没有响应。请稍等它的窗口出现，或结束正在运行的 Vellora 后重新启动。</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>The Vellora running with this profile is closing, but it is taking long to end. Wait until it has ended, or end it, then start Vellora again.</source>
        <translation>使用这份用户配置运行的 Vellora 正在关闭，但迟迟没有结束。请等它结束，或者结束它，然后重新启动 Vellora。</translation>
    </message>
    <message>
        <source>Vellora cannot start: its lock file %1, left by an earlier run, belongs to another user (a run with sudo leaves it so), and Vellora may not remove it. Remove that file, for example with sudo rm, then start Vellora again.</source>
        <translation>Vellora 无法启动：它的锁文件 %1 是以前的一次运行留下的，属于另一个用户（用 sudo 运行会留下这样的文件），Vellora 无权删除。请删除该文件（例如用 sudo rm），然后重新启动 Vellora。</translation>
    </message>
    <message>
        <source>Vellora cannot start: where its lock file belongs, there is a folder with files in it: %1. Move that folder elsewhere, then start Vellora again.</source>
        <translation>Vellora 无法启动：锁文件应在的位置 %1 是一个含有文件的文件夹。请把该文件夹移到别处，然后重新启动 Vellora。</translation>
    </message>
    <message>
        <source>Vellora cannot start: its lock file %1, left by an earlier run, may not be read, and Vellora may not remove it. Remove that file, then start Vellora again.</source>
        <translation>Vellora 无法启动：它的锁文件 %1 是以前的一次运行留下的，无权读取，Vellora 也无权删除。请删除该文件，然后重新启动 Vellora。</translation>
    </message>
    <message>
        <source>Vellora cannot start: its lock file %1, left by an earlier run, may not be removed, as its folder may not be changed. Remove that file, then start Vellora again.</source>
        <translation>Vellora 无法启动：它的锁文件 %1 是以前的一次运行留下的，由于所在文件夹不允许更改，无法删除。请删除该文件，然后重新启动 Vellora。</translation>
    </message>
    <message>
        <source>Waiting for the Vellora that used this profile to finish closing. Vellora starts as soon as it has ended.</source>
        <translation>正在等待使用这份用户配置的 Vellora 完成关闭。它一结束，Vellora 就会启动。</translation>
    </message>
    <message>
        <source>Vellora cannot start: this profile is in use by Vellora on the computer %1 (process %2), which this start cannot reach. Close Vellora on that computer, then start it again here.</source>
        <translation>Vellora 无法启动：这份用户配置正被计算机 %1 上的 Vellora（进程 %2）使用，本次启动无法与它联系。请在那台计算机上关闭 Vellora，然后在这里重新启动。</translation>
    </message>
    <message>
        <source>Vellora cannot start: this profile is in use by a Vellora that runs as the user %1 (process %2), for example one started with sudo, and its window cannot be brought forward from here. Close that Vellora, then start Vellora again as yourself.</source>
        <translation>Vellora 无法启动：这份用户配置正被一个以用户 %1 身份运行的 Vellora（进程 %2）使用，例如用 sudo 启动的那个，无法从这里把它的窗口调到前面。请关闭那个 Vellora，然后以你自己的身份重新启动 Vellora。</translation>
    </message>
    <message>
        <source>Vellora cannot start: this profile is in use by the Vellora of process %1 on this computer, which this start cannot reach (the path of its connection would be too long). Switch to its window, or close it and start Vellora again.</source>
        <translation>Vellora 无法启动：这份用户配置正被本机进程 %1 的 Vellora 使用，本次启动无法与它联系（它的连接路径会过长）。请切换到它的窗口，或关闭它后重新启动 Vellora。</translation>
    </message>
    <message>
        <source>Vellora cannot start as the user %1: this profile belongs to the user %2, whose Vellora (process %3) is already running with it, and its window cannot be brought forward from here. Switch to that window, and start Vellora as %2 rather than as %1, for example without sudo.</source>
        <translation type="vanished">Vellora 无法以用户 %1 的身份启动：这份用户配置属于用户 %2，其 Vellora（进程 %3）已在使用它运行，无法从这里把它的窗口调到前面。请切换到那个窗口；以后请以 %2 而不是 %1 的身份启动 Vellora，例如不要用 sudo。</translation>
    </message>
    <message>
        <source>Vellora is already running with this profile on this computer (process %1), but this start cannot reach it to bring its window forward, for example because it was started in another session. Switch to its window; to start Vellora here instead, close that one first.</source>
        <translation type="vanished">Vellora 已经在本机使用这份用户配置运行（进程 %1），但本次启动无法与它联系，不能把它的窗口调到前面，例如因为它是在另一个会话中启动的。请切换到它的窗口；若要改在这里启动 Vellora，请先关闭那个。</translation>
    </message>
    <message>
        <source>Vellora cannot start as the user %1: this profile belongs to the user %2, whose Vellora (process %3) is already running with it, and its window cannot be brought forward from here. Switch to that window, and start Vellora as %2 rather than as %1, for example without sudo or su.</source>
        <translation>Vellora 无法以用户 %1 的身份启动：这份用户配置属于用户 %2，其 Vellora（进程 %3）已在使用它运行，无法从这里把它的窗口调到前面。请切换到那个窗口；以后请以 %2 而不是 %1 的身份启动 Vellora，例如不要用 sudo 或 su。</translation>
    </message>
    <message>
        <source>Vellora is already running with this profile on this computer, in a sandbox whose processes this start cannot see, and this start cannot reach it to bring its window forward. Switch to its window; to start Vellora here instead, close that one first.</source>
        <translation>Vellora 已经在本机使用这份用户配置运行，它位于一个本次启动看不到其进程的沙盒中，本次启动无法与它联系，不能把它的窗口调到前面。请切换到它的窗口；若要改在这里启动 Vellora，请先关闭那个。</translation>
    </message>
    <message>
        <source>Vellora is already running with this profile on this computer (process %1), but this start cannot reach it to bring its window forward: one of the two runs in a sandbox or in another session, with a temporary or runtime folder of its own. Switch to its window; to start Vellora here instead, close that one first.</source>
        <translation>Vellora 已经在本机使用这份用户配置运行（进程 %1），但本次启动无法与它联系，不能把它的窗口调到前面：两者之一运行在沙盒或另一个会话中，有自己的临时文件夹或运行时文件夹。请切换到它的窗口；若要改在这里启动 Vellora，请先关闭那个。</translation>
    </message>
    <message>
        <source>Waiting for the Vellora already running with this profile to answer: its window comes forward as soon as it does. Should it end instead, Vellora starts here.</source>
        <translation>正在等待已使用这份用户配置运行的 Vellora 应答：它一应答，它的窗口就会调到前面。如果它反而结束了，Vellora 会在这里启动。</translation>
    </message>
    <message>
        <source>Vellora cannot start: its settings folder %2 is in use by the Vellora of another profile (process %1), which keeps its data in another folder. Two profiles cannot share one settings folder: close that Vellora, or give this profile a settings folder of its own.</source>
        <translation>Vellora 无法启动：它的设置文件夹 %2 正被另一份用户配置的 Vellora（进程 %1）使用，那个 Vellora 的数据保存在另一个文件夹中。两份用户配置不能共用一个设置文件夹：请关闭那个 Vellora，或为这份用户配置另设一个设置文件夹。</translation>
    </message>
    <message>
        <source>Vellora cannot start: its lock file %1 was copied from the profile of a Vellora that is running, and Vellora may not remove it. A copy of a profile needs none of its lock files: remove that file, then start Vellora again.</source>
        <translation>Vellora 无法启动：它的锁文件 %1 是从一个正在运行的 Vellora 的用户配置中复制来的，Vellora 无权删除。用户配置的副本不需要原配置的锁文件：请删除该文件，然后重新启动 Vellora。</translation>
    </message>
</context>
<context>
    <name>ProjectController</name>
    <message>
        <source>Create or select a project first.</source>
        <translation>请先创建或选择一个项目。</translation>
    </message>
    <message>
        <source>You can only read this project. An owner can make you an editor.</source>
        <translation>您对此项目只有阅读权限。项目所有者可以将您设为编辑者。</translation>
    </message>
    <message>
        <source>Sign in to change the library.</source>
        <translation>登录后才能修改文献库。</translation>
    </message>
    <message>
        <source>Projects are not available in this version yet.</source>
        <translation type="vanished">此版本尚不支持项目。</translation>
    </message>
    <message>
        <source>Could not load projects (HTTP %1)</source>
        <translation>无法加载项目（HTTP %1）</translation>
    </message>
    <message>
        <source>Create failed (HTTP %1)</source>
        <translation>创建失败（HTTP %1）</translation>
    </message>
    <message>
        <source>Project updated.</source>
        <translation>项目已更新。</translation>
    </message>
    <message>
        <source>You don&apos;t have permission to edit this project.</source>
        <translation>您没有编辑此项目的权限。</translation>
    </message>
    <message>
        <source>Save failed (HTTP %1)</source>
        <translation>保存失败（HTTP %1）</translation>
    </message>
    <message>
        <source>Project deleted.</source>
        <translation>项目已删除。</translation>
    </message>
    <message>
        <source>Project deleted on the server, but its copy on this machine could not be removed: another program is using the library file. Close any other Vellora window.</source>
        <translation>项目已在服务器上删除，但无法移除本机上的副本：另一个程序正在使用资料库文件。请关闭其他 Vellora 窗口。</translation>
    </message>
    <message>
        <source>Project deleted on the server, but its copy on this machine could not be removed: the library file could not be written. Free some disk space.</source>
        <translation>项目已在服务器上删除，但无法移除本机上的副本：无法写入资料库文件。请释放一些磁盘空间。</translation>
    </message>
    <message>
        <source>Only the project owner can delete it.</source>
        <translation>只有项目所有者才能删除它。</translation>
    </message>
    <message>
        <source>Delete failed (HTTP %1)</source>
        <translation>删除失败（HTTP %1）</translation>
    </message>
    <message>
        <source>Invite failed (HTTP %1)</source>
        <translation>邀请失败（HTTP %1）</translation>
    </message>
    <message>
        <source>%1 keeps their role: the server refused the change. Try again later (HTTP %2)</source>
        <translation>%1 的角色未变：服务器拒绝了这次更改。请稍后重试（HTTP %2）</translation>
    </message>
    <message>
        <source>%1 is still a member: the server refused the removal. Try again later (HTTP %2)</source>
        <translation>%1 仍是项目成员：服务器拒绝了移除。请稍后重试（HTTP %2）</translation>
    </message>
    <message>
        <source>Could not load projects: could not reach the server.</source>
        <translation>无法加载项目：无法连接服务器。</translation>
    </message>
    <message>
        <source>Could not load projects: the server&apos;s answer did not arrive.</source>
        <translation>无法加载项目：未收到服务器的答复。</translation>
    </message>
    <message>
        <source>%1 was not invited: could not reach the server; nothing was changed.</source>
        <translation>未能邀请 %1：无法连接服务器；没有做任何更改。</translation>
    </message>
    <message>
        <source>Whether %1 was invited is not known: the server&apos;s answer did not arrive. The list shows the members once the server answers.</source>
        <translation>不确定是否已邀请 %1：未收到服务器的答复。服务器答复后，列表会显示成员。</translation>
    </message>
    <message>
        <source>%1 keeps their role: could not reach the server; nothing was changed.</source>
        <translation>%1 的角色未变：无法连接服务器；没有做任何更改。</translation>
    </message>
    <message>
        <source>Whether %1 has the new role is not known: the server&apos;s answer did not arrive. The list shows their role once the server answers.</source>
        <translation>不确定 %1 是否已获得新角色：未收到服务器的答复。服务器答复后，列表会显示其角色。</translation>
    </message>
    <message>
        <source>%1 is still a member: could not reach the server; nothing was changed.</source>
        <translation>%1 仍是项目成员：无法连接服务器；没有做任何更改。</translation>
    </message>
    <message>
        <source>Whether %1 was removed is not known: the server&apos;s answer did not arrive. The list shows the members once the server answers.</source>
        <translation>不确定是否已移除 %1：未收到服务器的答复。服务器答复后，列表会显示成员。</translation>
    </message>
</context>
<context>
    <name>ProjectProfileDialog</name>
    <message>
        <source>Research profile</source>
        <translation>研究概况</translation>
    </message>
    <message>
        <source>Research goal</source>
        <translation>研究目标</translation>
    </message>
    <message>
        <source>What are you trying to find out or build?</source>
        <translation>你想弄清楚或做出什么？</translation>
    </message>
    <message>
        <source>Core questions (one per line)</source>
        <translation>核心问题（每行一个）</translation>
    </message>
    <message>
        <source>The questions this project has to answer</source>
        <translation>这个项目必须回答的问题</translation>
    </message>
    <message>
        <source>Application setting</source>
        <translation>应用场景</translation>
    </message>
    <message>
        <source>Where the work has to hold up in practice</source>
        <translation>这项工作在实践中需要经得起检验的场合</translation>
    </message>
    <message>
        <source>Current hypotheses (one per line)</source>
        <translation>当前假设（每行一个）</translation>
    </message>
    <message>
        <source>What you currently believe, and want tested</source>
        <translation>你目前相信、并希望得到检验的观点</translation>
    </message>
    <message>
        <source>In scope</source>
        <translation>范围之内</translation>
    </message>
    <message>
        <source>Methods, settings or data this project covers</source>
        <translation>本项目涵盖的方法、场景或数据</translation>
    </message>
    <message>
        <source>Explicitly out of scope</source>
        <translation>明确排除在外</translation>
    </message>
    <message>
        <source>What you have decided not to pursue — this keeps papers from being recommended back at you</source>
        <translation>你已决定不再深入的方向——这样就不会再向你推荐这类论文</translation>
    </message>
    <message>
        <source>Dimensions to pay attention to</source>
        <translation>需要关注的维度</translation>
    </message>
    <message>
        <source>e.g. inference cost, data requirements, reproducibility, real-world validation</source>
        <translation>例如：推理成本、数据需求、可复现性、真实场景验证</translation>
    </message>
    <message>
        <source>Where you are in the work</source>
        <translation>工作进展到哪一步</translation>
    </message>
    <message>
        <source>e.g. first survey, narrowing a topic, running experiments</source>
        <translation>例如：初步调研、收窄选题、正在做实验</translation>
    </message>
    <message>
        <source>Your background</source>
        <translation>你的背景</translation>
    </message>
    <message>
        <source>So explanations land at the right level</source>
        <translation>以便解释的深浅恰到好处</translation>
    </message>
    <message>
        <source>The profile could not be saved. Check that you are signed in and may edit this project.</source>
        <translation>研究概况未能保存。请确认你已登录并有权编辑此项目。</translation>
    </message>
    <message>
        <source>Every interpretation in this project is written against these answers. Leave anything blank you don&apos;t know yet.</source>
        <translation>本项目中的每份解读都以这些回答为依据撰写。还不确定的内容可以留空。</translation>
    </message>
    <message>
        <source>Select a project first — the profile belongs to a project.</source>
        <translation>请先选择一个项目——研究概况属于项目。</translation>
    </message>
    <message>
        <source>You have view-only access to this project, so its research profile can&apos;t be changed.</source>
        <translation>你对此项目只有查看权限，因此无法修改它的研究概况。</translation>
    </message>
    <message>
        <source>Project: %1</source>
        <translation>项目：%1</translation>
    </message>
    <message>
        <source>“%1” is no longer one of your projects: you were removed from it, or it was deleted. Nothing was saved; your text is still here to copy.</source>
        <translation>“%1”已不再是你的项目：你已被移出该项目，或该项目已被删除。没有保存任何内容；你输入的文字仍保留在这里，可以复制。</translation>
    </message>
    <message>
        <source>Sign in again with the account this was opened with to save the profile of “%1”. Your text is still here to copy.</source>
        <translation>请用打开此对话框时的账号重新登录，才能保存“%1”的研究概况。你输入的文字仍保留在这里，可以复制。</translation>
    </message>
    <message>
        <source>Last edited by %1</source>
        <translation>最后编辑者：%1</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>ProjectSettingsDialog</name>
    <message>
        <source>Project settings</source>
        <translation>项目设置</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Project name</source>
        <translation>项目名称</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>描述</translation>
    </message>
    <message>
        <source>Description (optional)</source>
        <translation>描述（可选）</translation>
    </message>
    <message>
        <source>You have view-only access to this project, so its details can&apos;t be changed.</source>
        <translation>您对此项目只有查看权限，因此无法修改其信息。</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Delete this project</source>
        <translation>删除此项目</translation>
    </message>
    <message>
        <source>Everything in it — papers, notes, annotations and AI results — is deleted for you and for every member. This can&apos;t be undone.</source>
        <translation>其中的一切——论文、笔记、批注和 AI 结果——都会为您和所有成员删除。此操作无法撤销。</translation>
    </message>
    <message>
        <source>Delete project…</source>
        <translation>删除项目…</translation>
    </message>
    <message>
        <source>Delete project?</source>
        <translation>删除项目？</translation>
    </message>
    <message>
        <source>&quot;%1&quot; and everything in it will be permanently deleted, for every member of the project.</source>
        <translation>“%1”及其中的一切将被永久删除，项目的所有成员都将无法再访问。</translation>
    </message>
    <message>
        <source>%1 local change(s) have not been synced yet and will be lost.</source>
        <translation>有 %1 处本地更改尚未同步，将会丢失。</translation>
    </message>
    <message>
        <source>Type the project name to confirm.</source>
        <translation>请输入项目名称以确认。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
</context>
<context>
    <name>PromptEditor</name>
    <message>
        <source>(empty ⇒ built-in default applies on next request)</source>
        <translation>（为空 ⇒ 下次请求时使用内置默认值）</translation>
    </message>
    <message>
        <source>This is the built-in prompt.</source>
        <translation>这是内置提示词。</translation>
    </message>
    <message>
        <source>Edited — the built-in prompt is no longer used.</source>
        <translation>已编辑——不再使用内置提示词。</translation>
    </message>
    <message>
        <source>Restore built-in</source>
        <translation>恢复内置</translation>
    </message>
</context>
<context>
    <name>PromptsPage</name>
    <message>
        <source>Translation</source>
        <translation>翻译</translation>
    </message>
    <message>
        <source>TOC</source>
        <translation>目录</translation>
    </message>
    <message>
        <source>Vision</source>
        <translation>视觉识别</translation>
    </message>
    <message>
        <source>Chat</source>
        <translation>对话</translation>
    </message>
    <message>
        <source>System prompt for per-paragraph translation. Variable: {{lang}} → target language. Leave empty to use the built-in default.</source>
        <translation>逐段翻译的系统提示词。变量：{{lang}} → 目标语言。留空则使用内置默认值。</translation>
    </message>
    <message>
        <source>System prompt for TOC extraction. No variables. Output must be JSON only. Leave empty to use the built-in default.</source>
        <translation>提取目录的系统提示词。无变量。输出必须只有 JSON。留空则使用内置默认值。</translation>
    </message>
    <message>
        <source>System prompt for the Read-page-with-vision command. No variables. Leave empty to use the built-in default.</source>
        <translation>“视觉识读页面”命令的系统提示词。无变量。留空则使用内置默认值。</translation>
    </message>
    <message>
        <source>System prompt for the Chat pane. The paper file name, page count, and (when generated) the TOC are appended automatically. No variables. Leave empty to use the built-in default.</source>
        <translation>对话面板的系统提示词。论文文件名、页数以及目录（已生成时）会自动附加。无变量。留空则使用内置默认值。</translation>
    </message>
    <message>
        <source>Append full paper text to the chat system prompt (truncated to ≈70% of the configured context window)</source>
        <translation>将论文全文附加到对话系统提示词中（截断至所设上下文窗口的约 70%）</translation>
    </message>
</context>
<context>
    <name>QKeychain::Job</name>
    <message>
        <source>Access to keychain denied</source>
        <translation>访问钥匙串被拒绝</translation>
    </message>
    <message>
        <source>No keyring daemon</source>
        <translation>没有运行密钥环守护进程</translation>
    </message>
    <message>
        <source>Already unlocked</source>
        <translation>已解锁</translation>
    </message>
    <message>
        <source>No such keyring</source>
        <translation>没有这个密钥环</translation>
    </message>
    <message>
        <source>Bad arguments</source>
        <translation>参数错误</translation>
    </message>
    <message>
        <source>I/O error</source>
        <translation>输入/输出错误</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>已取消</translation>
    </message>
    <message>
        <source>Keyring already exists</source>
        <translation>密钥环已存在</translation>
    </message>
    <message>
        <source>No match</source>
        <translation>没有匹配项</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>未知错误</translation>
    </message>
    <message>
        <source>D-Bus is not running</source>
        <translation>D-Bus 未运行</translation>
    </message>
    <message>
        <source>Could not open wallet: %1; %2</source>
        <translation>无法打开钱包：%1；%2</translation>
    </message>
    <message>
        <source>No keychain service available</source>
        <translation>没有可用的钥匙串服务</translation>
    </message>
    <message>
        <source>Entry not found</source>
        <translation>未找到条目</translation>
    </message>
    <message>
        <source>Unsupported entry type &apos;Map&apos;</source>
        <translation>不支持的条目类型“Map”</translation>
    </message>
    <message>
        <source>Could not determine data type: %1; %2</source>
        <translation>无法确定数据类型：%1；%2</translation>
    </message>
    <message>
        <source>Unknown kwallet entry type &apos;%1&apos;</source>
        <translation>未知的 KWallet 条目类型“%1”</translation>
    </message>
</context>
<context>
    <name>QNetworkReply</name>
    <message>
        <source>Operation canceled</source>
        <translation>操作已取消</translation>
    </message>
</context>
<context>
    <name>QuickAnalysisJob</name>
    <message>
        <source>This paper has too little extracted text to interpret. Segment it first, or check that the PDF has a text layer.</source>
        <translation>这篇论文提取出的文本太少，无法解读。请先进行分段，或检查该 PDF 是否带有文本层。</translation>
    </message>
</context>
<context>
    <name>QuickReadView</name>
    <message>
        <source>The problem</source>
        <translation>问题</translation>
    </message>
    <message>
        <source>Why it matters</source>
        <translation>为何重要</translation>
    </message>
    <message>
        <source>What they did</source>
        <translation>他们做了什么</translation>
    </message>
    <message>
        <source>Main results</source>
        <translation>主要结果</translation>
    </message>
    <message>
        <source>Contributions</source>
        <translation>贡献</translation>
    </message>
    <message>
        <source>Limitations</source>
        <translation>局限</translation>
    </message>
    <message>
        <source>Read the whole paper</source>
        <translation>通读全文</translation>
    </message>
    <message>
        <source>Read method + experiments</source>
        <translation>读方法 + 实验</translation>
    </message>
    <message>
        <source>Background / related work</source>
        <translation>背景 / 相关工作</translation>
    </message>
    <message>
        <source>Low relevance</source>
        <translation>相关性低</translation>
    </message>
    <message>
        <source>Not enough information</source>
        <translation>信息不足</translation>
    </message>
    <message>
        <source>highly relevant</source>
        <translation>高度相关</translation>
    </message>
    <message>
        <source>somewhat relevant</source>
        <translation>部分相关</translation>
    </message>
    <message>
        <source>barely relevant</source>
        <translation>关系不大</translation>
    </message>
    <message>
        <source>relevance unclear</source>
        <translation>相关性不明</translation>
    </message>
    <message>
        <source>%1 of %2 citations check out</source>
        <translation>%2 处引用中有 %1 处核实无误</translation>
    </message>
    <message>
        <source>%1 statement(s) demoted to AI reading</source>
        <translation>%1 条陈述降级为 AI 解读</translation>
    </message>
    <message>
        <source>Read first</source>
        <translation>优先阅读</translation>
    </message>
    <message>
        <source>At a glance</source>
        <translation>一览</translation>
    </message>
</context>
<context>
    <name>QuitTasksDialog</name>
    <message>
        <source>Work is still running</source>
        <translation>仍有任务在运行</translation>
    </message>
    <message>
        <source>%1 running, %2 waiting to start.</source>
        <translation>%1 个正在运行，%2 个等待开始。</translation>
    </message>
    <message>
        <source>%1 still running.</source>
        <translation>%1 个仍在运行。</translation>
    </message>
    <message>
        <source>…and %1 more</source>
        <translation>……以及另外 %1 个</translation>
    </message>
    <message>
        <source>Closing stops them where they are. The unfinished ones are remembered, and offered back the next time you open the app.</source>
        <translation>关闭会让它们停在当前进度。未完成的任务会被记住，下次打开应用时会再次提供给你。</translation>
    </message>
    <message>
        <source>Closing stops them where they are, and the next start cannot offer them back: their list could not be saved (%1). Keep working, free space on a full disk, or make the app&apos;s data folder writable again, then close again.</source>
        <translation>关闭会让它们停在当前位置，而且下次启动时无法再提供给你继续：它们的列表无法保存（%1）。请继续工作，在已满的磁盘上腾出空间，或让应用的数据文件夹重新可写，然后再次关闭。</translation>
    </message>
    <message>
        <source>Keep working</source>
        <translation>继续工作</translation>
    </message>
    <message>
        <source>Close anyway</source>
        <translation>仍然关闭</translation>
    </message>
    <message>
        <source>Work cannot be saved</source>
        <translation>有内容无法保存</translation>
    </message>
    <message>
        <source>This work could not be saved, and is lost if you close now:</source>
        <translation>以下内容无法保存，现在关闭就会丢失：</translation>
    </message>
    <message>
        <source>Each one&apos;s pane says why. Keep working, free space on a full disk, or make the file or folder it names readable and writable again, then close again: the work is saved first.</source>
        <translation>原因见各自的面板。请继续工作，在已满的磁盘上腾出空间，或让其中提到的文件或文件夹重新可读写，然后再次关闭：关闭前会先保存这些内容。</translation>
    </message>
</context>
<context>
    <name>ReadingPane</name>
    <message>
        <source>Drag a PDF here, or click Open…</source>
        <translation type="vanished">将 PDF 拖到此处，或点击“打开…”</translation>
    </message>
    <message>
        <source>Vellora — milestone 3.2 (TOC sidebar)</source>
        <translation type="vanished">Vellora——里程碑 3.2（目录侧栏）</translation>
    </message>
</context>
<context>
    <name>RedoAction</name>
    <message>
        <source>Redo</source>
        <translation>重做</translation>
    </message>
</context>
<context>
    <name>ReproPart</name>
    <message>
        <source>What a reproduction would need</source>
        <translation>复现需要什么</translation>
    </message>
    <message>
        <source>available</source>
        <translation>可获得</translation>
    </message>
    <message>
        <source>partial</source>
        <translation>部分可得</translation>
    </message>
    <message>
        <source>absent</source>
        <translation>缺失</translation>
    </message>
    <message>
        <source>unclear</source>
        <translation>不明</translation>
    </message>
    <message>
        <source>What would stop someone reproducing it</source>
        <translation>什么会妨碍复现</translation>
    </message>
</context>
<context>
    <name>ResearchPane</name>
    <message>
        <source>Research report</source>
        <translation>研究报告</translation>
    </message>
    <message>
        <source>%1 papers · %2</source>
        <translation>%1 篇论文 · %2</translation>
    </message>
    <message>
        <source>generated by %1 · %2 papers · %3</source>
        <translation>由 %1 生成 · %2 篇论文 · %3</translation>
    </message>
    <message>
        <source>Research</source>
        <translation>研究</translation>
    </message>
    <message>
        <source>Categories</source>
        <translation>分类</translation>
    </message>
    <message>
        <source>Map</source>
        <translation>图谱</translation>
    </message>
    <message>
        <source>Consensus</source>
        <translation>共识</translation>
    </message>
    <message>
        <source>Timeline</source>
        <translation>时间线</translation>
    </message>
    <message>
        <source>Coverage</source>
        <translation>覆盖</translation>
    </message>
    <message>
        <source>Openings</source>
        <translation>切入点</translation>
    </message>
    <message>
        <source>Next steps</source>
        <translation>下一步</translation>
    </message>
    <message>
        <source>Which papers belong together — by problem, scenario, method route, data, metric, contribution and more, with one paper free to sit in several categories at once. The categories are yours to rename, merge, lock and confirm.</source>
        <translation>哪些论文属于同一类——按问题、场景、方法路线、数据、指标、贡献等划分，一篇论文可以同时属于多个类别。这些类别由你来重命名、合并、锁定和确认。</translation>
    </message>
    <message>
        <source>The questions this library is asking, the different routes people take to each one, and what those routes were tried on and what they left unsolved.</source>
        <translation>这个文献库在追问哪些问题，人们针对每个问题走了哪些不同的路线，这些路线在什么上做过尝试，又留下了哪些未解决的问题。</translation>
    </message>
    <message>
        <source>What several papers agree on, what rests on a single paper, what gets repeated without anyone checking it, and where the papers actually contradict each other.</source>
        <translation>哪些结论得到多篇论文一致支持，哪些只依赖一篇论文，哪些被反复引用却无人核实，以及论文之间真正相互矛盾的地方。</translation>
    </message>
    <message>
        <source>How the problems, the methods, the data and the way results are judged changed over time — with the turning points, and the questions that have been open the whole way through.</source>
        <translation>问题、方法、数据以及评判结果的方式如何随时间变化——包括转折点，以及自始至终悬而未决的问题。</translation>
    </message>
    <message>
        <source>Which topics this library covers properly, which rest on one thin paper, which conclusions have weak evidence behind them, and what kind of work is missing from the collection entirely.</source>
        <translation>这个文献库充分覆盖了哪些主题，哪些只靠一篇单薄的论文支撑，哪些结论背后证据薄弱，以及收藏中完全缺失哪类工作。</translation>
    </message>
    <message>
        <source>This looks only at the papers in this project. Not covered here does not mean it does not exist in the field.</source>
        <translation>这里只考察本项目中的论文。此处未覆盖并不意味着该领域中不存在。</translation>
    </message>
    <message>
        <source>Questions worth taking further, built out of what the papers admit they did not solve, where they contradict each other, and what they assumed without testing — each with a smallest experiment that would settle it.</source>
        <translation>值得深入的问题，来源于论文自己承认未解决的部分、论文之间的矛盾之处以及未经检验的假设——每个问题都附有一个能够判定它的最小实验。</translation>
    </message>
    <message>
        <source>These are leads to check, not proven gaps. Nothing here replaces a literature search.</source>
        <translation>这些是有待核查的线索，而非已被证实的空白。这里的内容不能替代文献检索。</translation>
    </message>
    <message>
        <source>The next moves this library suggests: what to read closely, what to go and search for, what is worth reproducing or comparing, what small experiment to run, and what to take to your advisor.</source>
        <translation>这个文献库建议的下一步：精读什么，去检索什么，什么值得复现或对比，可以做什么小实验，以及要和导师讨论什么。</translation>
    </message>
    <message>
        <source>Every tab here is written from the papers&apos; interpretations, never from the PDFs, and is shared with everyone in the project.</source>
        <translation>这里的每个标签页都根据论文的解读写成，从不直接读取 PDF，并与项目中的所有成员共享。</translation>
    </message>
    <message>
        <source>Export report…</source>
        <translation>导出报告…</translation>
    </message>
    <message>
        <source>Generating %1…</source>
        <translation>正在生成 %1…</translation>
    </message>
    <message>
        <source>Generate all</source>
        <translation>全部生成</translation>
    </message>
    <message>
        <source>Export research report</source>
        <translation>导出研究报告</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Regenerate</source>
        <translation>重新生成</translation>
    </message>
    <message>
        <source>Generate</source>
        <translation>生成</translation>
    </message>
    <message>
        <source>Earlier versions</source>
        <translation>早期版本</translation>
    </message>
    <message>
        <source>Papers have been interpreted since this was written — generate it again to take them in.</source>
        <translation>此结果写成之后又有论文被解读——重新生成即可纳入它们。</translation>
    </message>
    <message>
        <source>This was written with another model than the one set here.</source>
        <translation>此结果是用另一个模型写成的，并非这里设置的模型。</translation>
    </message>
    <message>
        <source>The research profile has changed since this was written — generate it again to take it in.</source>
        <translation>此结果写成之后研究概况已有变化——重新生成即可纳入新的概况。</translation>
    </message>
    <message>
        <source>Restore the version from %1 by %2</source>
        <translation>恢复 %2 于 %1 生成的版本</translation>
    </message>
    <message>
        <source>someone</source>
        <translation>某人</translation>
    </message>
    <message>
        <source>It is written from the papers&apos; interpretations, never from the PDFs — %1 interpreted so far.</source>
        <translation>它根据论文的解读写成，从不直接读取 PDF——目前已解读 %1 篇。</translation>
    </message>
    <message>
        <source>Open “%1”</source>
        <translation>打开“%1”</translation>
    </message>
    <message>
        <source>Research problem</source>
        <translation>研究问题</translation>
    </message>
    <message>
        <source>Application scenario</source>
        <translation>应用场景</translation>
    </message>
    <message>
        <source>Kind of paper</source>
        <translation>论文类型</translation>
    </message>
    <message>
        <source>Method route</source>
        <translation>方法路线</translation>
    </message>
    <message>
        <source>Kind of input</source>
        <translation>输入类型</translation>
    </message>
    <message>
        <source>Task type</source>
        <translation>任务类型</translation>
    </message>
    <message>
        <source>Dataset / environment</source>
        <translation>数据集 / 环境</translation>
    </message>
    <message>
        <source>Evaluation metric</source>
        <translation>评价指标</translation>
    </message>
    <message>
        <source>Kind of contribution</source>
        <translation>贡献类型</translation>
    </message>
    <message>
        <source>Main limitation</source>
        <translation>主要局限</translation>
    </message>
    <message>
        <source>Relevance to this project</source>
        <translation>与本项目的相关性</translation>
    </message>
    <message>
        <source>Place %1 new papers</source>
        <translation>归类 %1 篇新论文</translation>
    </message>
    <message>
        <source>They are placed against the categories you already have — the system is not redrawn.</source>
        <translation>它们会被归入你已有的类别——分类体系不会被重新划分。</translation>
    </message>
    <message>
        <source>a category of your own…</source>
        <translation>自己的类别…</translation>
    </message>
    <message>
        <source>+ new category</source>
        <translation>+ 新类别</translation>
    </message>
    <message>
        <source>These need a human</source>
        <translation>这些需要人工判断</translation>
    </message>
    <message>
        <source>%1 papers</source>
        <translation>%1 篇论文</translation>
    </message>
    <message>
        <source>Rename (or double-click the name)</source>
        <translation>重命名（或双击名称）</translation>
    </message>
    <message>
        <source>Locked — this one is yours, and the next regeneration will leave it exactly as it is.</source>
        <translation>已锁定——这个类别归你所有，下次重新生成时会原样保留。</translation>
    </message>
    <message>
        <source>Lock this category so regenerating cannot change it.</source>
        <translation>锁定此类别，使重新生成无法改动它。</translation>
    </message>
    <message>
        <source>You have confirmed this category.</source>
        <translation>你已确认此类别。</translation>
    </message>
    <message>
        <source>Confirm this category — mark it as one you have checked and accept.</source>
        <translation>确认此类别——将其标记为你已检查并接受的类别。</translation>
    </message>
    <message>
        <source>Merge this category into another one</source>
        <translation>将此类别合并到另一个类别</translation>
    </message>
    <message>
        <source>Split some of these papers into a category of their own</source>
        <translation>将其中部分论文拆分为一个独立类别</translation>
    </message>
    <message>
        <source>Delete this category (the papers stay)</source>
        <translation>删除此类别（论文保留）</translation>
    </message>
    <message>
        <source>yours</source>
        <translation>你的</translation>
    </message>
    <message>
        <source>Take this paper out of the category</source>
        <translation>将这篇论文移出此类别</translation>
    </message>
    <message>
        <source>Nothing in here yet.</source>
        <translation>这里还没有内容。</translation>
    </message>
    <message>
        <source>Merge into…</source>
        <translation>合并到…</translation>
    </message>
    <message>
        <source>Merge into “%1”</source>
        <translation>合并到“%1”</translation>
    </message>
    <message>
        <source>%1 (part)</source>
        <translation>%1（部分）</translation>
    </message>
    <message>
        <source>Split a category</source>
        <translation>拆分类别</translation>
    </message>
    <message>
        <source>The papers you tick move into a new category beside this one. It becomes yours, so regenerating the category system leaves it alone.</source>
        <translation>你勾选的论文会移入紧邻此类别的一个新类别。新类别归你所有，因此重新生成分类体系时不会改动它。</translation>
    </message>
    <message>
        <source>Name for the new category</source>
        <translation>新类别的名称</translation>
    </message>
    <message>
        <source>Split</source>
        <translation>拆分</translation>
    </message>
    <message>
        <source>a real disagreement</source>
        <translation>真正的分歧</translation>
    </message>
    <message>
        <source>only looks like one</source>
        <translation>只是看起来矛盾</translation>
    </message>
    <message>
        <source>cannot be settled here</source>
        <translation>此处无法判定</translation>
    </message>
    <message>
        <source>unclassified</source>
        <translation>未分类</translation>
    </message>
    <message>
        <source>The papers were doing comparable things and still disagree — one of them is wrong, or the effect does not hold as widely as claimed.</source>
        <translation>这些论文做的是可比的事情，却仍然结论不一——其中有一方是错的，或者该效应并不像声称的那样普遍成立。</translation>
    </message>
    <message>
        <source>Different task, data, or setup. The numbers look opposed but the papers are not actually answering the same question.</source>
        <translation>任务、数据或设置不同。数字看似相反，但这些论文其实并不是在回答同一个问题。</translation>
    </message>
    <message>
        <source>Nothing in these interpretations settles it. It needs the papers themselves, or a new experiment.</source>
        <translation>这些解读中没有能判定它的内容。需要查看论文原文，或者做新的实验。</translation>
    </message>
    <message>
        <source>The model did not say what kind of conflict this is.</source>
        <translation>模型没有说明这属于哪种矛盾。</translation>
    </message>
    <message>
        <source>One side</source>
        <translation>一方</translation>
    </message>
    <message>
        <source>The other</source>
        <translation>另一方</translation>
    </message>
    <message>
        <source>Tried on</source>
        <translation>试验对象</translation>
    </message>
    <message>
        <source>Measured by</source>
        <translation>衡量方式</translation>
    </message>
    <message>
        <source>What came out</source>
        <translation>得到的结果</translation>
    </message>
    <message>
        <source>Still wrong with it</source>
        <translation>仍存在的问题</translation>
    </message>
    <message>
        <source>Several papers agree</source>
        <translation>多篇论文一致认同</translation>
    </message>
    <message>
        <source>Independently supported by more than one paper in this library.</source>
        <translation>得到本文献库中不止一篇论文的独立支持。</translation>
    </message>
    <message>
        <source>Only one paper says this</source>
        <translation>只有一篇论文这样说</translation>
    </message>
    <message>
        <source>True or not, it has not been reproduced by anything else here.</source>
        <translation>无论真假，这里没有其他论文复现过它。</translation>
    </message>
    <message>
        <source>Repeated, never checked</source>
        <translation>被反复提及，从未核实</translation>
    </message>
    <message>
        <source>Several papers assert it, but they cite each other rather than evidence.</source>
        <translation>多篇论文都这样断言，但它们互相引用，而非引用证据。</translation>
    </message>
    <message>
        <source>They disagree</source>
        <translation>它们存在分歧</translation>
    </message>
    <message>
        <source>Problems</source>
        <translation>问题</translation>
    </message>
    <message>
        <source>Methods</source>
        <translation>方法</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>数据</translation>
    </message>
    <message>
        <source>How it was judged</source>
        <translation>评判方式</translation>
    </message>
    <message>
        <source>Representative papers</source>
        <translation>代表性论文</translation>
    </message>
    <message>
        <source>Turning point</source>
        <translation>转折点</translation>
    </message>
    <message>
        <source>Open the whole way through</source>
        <translation>自始至终悬而未决</translation>
    </message>
    <message>
        <source>Well covered</source>
        <translation>覆盖充分</translation>
    </message>
    <message>
        <source>Thin — only a paper or two</source>
        <translation>单薄——只有一两篇论文</translation>
    </message>
    <message>
        <source>Weak evidence</source>
        <translation>证据薄弱</translation>
    </message>
    <message>
        <source>Stated confidently, supported lightly.</source>
        <translation>表述自信，支持不足。</translation>
    </message>
    <message>
        <source>No fair comparison</source>
        <translation>缺乏公平对比</translation>
    </message>
    <message>
        <source>Never tried in the real world</source>
        <translation>从未在真实环境中验证</translation>
    </message>
    <message>
        <source>No shared metric</source>
        <translation>没有共同指标</translation>
    </message>
    <message>
        <source>Everyone measures something different, so the numbers cannot be lined up.</source>
        <translation>每篇论文衡量的东西都不同，因此数字无法放在一起比较。</translation>
    </message>
    <message>
        <source>Kinds of work missing here</source>
        <translation>这里缺失的工作类型</translation>
    </message>
    <message>
        <source>low</source>
        <translation>低</translation>
    </message>
    <message>
        <source>medium</source>
        <translation>中</translation>
    </message>
    <message>
        <source>high</source>
        <translation>高</translation>
    </message>
    <message>
        <source>a question this paper left open</source>
        <translation>论文自己留下的未解问题</translation>
    </message>
    <message>
        <source>nothing in this library covers it</source>
        <translation>本文献库中没有覆盖</translation>
    </message>
    <message>
        <source>unverified — needs a literature search</source>
        <translation>未经核实——需要文献检索</translation>
    </message>
    <message>
        <source>The paper itself says this is unresolved.</source>
        <translation>论文本身说明这一问题尚未解决。</translation>
    </message>
    <message>
        <source>No paper in this project covers it — which is not the same as no paper existing.</source>
        <translation>本项目中没有论文覆盖它——这并不等于不存在这样的论文。</translation>
    </message>
    <message>
        <source>Nobody has checked the literature for this yet. Search before believing it is open.</source>
        <translation>还没有人为此查过文献。在相信它尚无人研究之前，先去检索。</translation>
    </message>
    <message>
        <source>difficulty: %1</source>
        <translation>难度：%1</translation>
    </message>
    <message>
        <source>confidence: %1</source>
        <translation>把握：%1</translation>
    </message>
    <message>
        <source>How sure the model is that this opening is real.</source>
        <translation>模型对这个切入点真实存在的把握程度。</translation>
    </message>
    <message>
        <source>What is missing</source>
        <translation>缺少什么</translation>
    </message>
    <message>
        <source>How to attack it</source>
        <translation>如何着手</translation>
    </message>
    <message>
        <source>Smallest experiment</source>
        <translation>最小实验</translation>
    </message>
    <message>
        <source>Baselines</source>
        <translation>基线</translation>
    </message>
    <message>
        <source>Data and metrics</source>
        <translation>数据与指标</translation>
    </message>
    <message>
        <source>What it would add</source>
        <translation>能带来什么</translation>
    </message>
    <message>
        <source>Risks</source>
        <translation>风险</translation>
    </message>
    <message>
        <source>Came from</source>
        <translation>来源</translation>
    </message>
    <message>
        <source>Read these next</source>
        <translation>接下来读这些</translation>
    </message>
    <message>
        <source>Go and search for</source>
        <translation>去检索</translation>
    </message>
    <message>
        <source>Worth reproducing</source>
        <translation>值得复现</translation>
    </message>
    <message>
        <source>Worth comparing head to head</source>
        <translation>值得正面对比</translation>
    </message>
    <message>
        <source>Small experiments you could run now</source>
        <translation>现在就能做的小实验</translation>
    </message>
    <message>
        <source>Ask your advisor</source>
        <translation>请教导师</translation>
    </message>
    <message>
        <source>1 paper · %1</source>
        <translation>1 篇论文 · %1</translation>
    </message>
    <message>
        <source>generated by %1 · 1 paper · %2</source>
        <translation>由 %1 生成 · 1 篇论文 · %2</translation>
    </message>
    <message>
        <source>generated by %1 · %2</source>
        <translation>由 %1 生成 · %2</translation>
    </message>
    <message>
        <source>restored by %1 · %2</source>
        <translation>由 %1 恢复 · %2</translation>
    </message>
    <message>
        <source>restored · %1</source>
        <translation>已恢复 · %1</translation>
    </message>
    <message>
        <source>edited by %1 · %2</source>
        <translation>由 %1 编辑 · %2</translation>
    </message>
    <message>
        <source>edited · %1</source>
        <translation>已编辑 · %1</translation>
    </message>
    <message>
        <source>%1 of 7 analyses failed: %2. Each tab says why.</source>
        <translation>7 项分析中有 %1 项失败：%2。各标签页中有失败原因。</translation>
    </message>
    <message>
        <source>, </source>
        <translation>、</translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation>关闭提示</translation>
    </message>
    <message>
        <source>1 paper</source>
        <translation>1 篇论文</translation>
    </message>
    <message>
        <source>Place 1 new paper</source>
        <translation>归类 1 篇新论文</translation>
    </message>
    <message>
        <source>Export failed: %1</source>
        <translation>导出失败：%1</translation>
    </message>
</context>
<context>
    <name>ResegmentDialog</name>
    <message>
        <source>Segment this paper again?</source>
        <translation>重新切分这篇论文？</translation>
    </message>
    <message>
        <source>This paper is already split into %1 paragraphs, and %2 of them are translated.</source>
        <translation>这篇论文已切分为 %1 个段落，其中 %2 个已翻译。</translation>
    </message>
    <message>
        <source>This paper is already split into %1 paragraphs.</source>
        <translation>这篇论文已切分为 %1 个段落。</translation>
    </message>
    <message>
        <source>Splitting it again replaces that division and any paragraph you merged or split by hand. The existing translations are tied to the old paragraphs, so most of them will no longer match and would have to be translated again.</source>
        <translation>重新切分将替换现有的切分结果，以及你手动合并或拆分的段落。现有译文与旧段落对应，因此大部分将不再匹配，需要重新翻译。</translation>
    </message>
    <message>
        <source>Splitting it again replaces that division, including any paragraph you merged or split by hand.</source>
        <translation>重新切分将替换现有的切分结果，包括你手动合并或拆分的段落。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Segment again</source>
        <translation>重新切分</translation>
    </message>
</context>
<context>
    <name>ResumeTasksDialog</name>
    <message>
        <source>…and %1 more</source>
        <translation>……还有 %1 项</translation>
    </message>
    <message>
        <source>Unfinished from last time</source>
        <translation>上次未完成的任务</translation>
    </message>
    <message>
        <source>The app closed while these were still running.</source>
        <translation>应用关闭时，这些任务仍在运行。</translation>
    </message>
    <message>
        <source>Resuming picks this work back up as each paper comes back — starting now with whatever is already open, and continuing as the others are reopened. Anything it cannot pick up stays on this list and is offered again next time. Discarding forgets it all — you can always start the work again yourself.</source>
        <translation>继续会在每篇论文重新打开时接着完成这些工作——现在先处理已经打开的论文，其余的在重新打开后继续。无法接续的任务会留在此列表中，下次再次提供。丢弃会忘掉全部任务——你随时可以自己重新开始这些工作。</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>丢弃</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>These cannot resume yet. They stay pending and resume by themselves once what they wait for is there.</source>
        <translation>这些工作暂时无法继续。它们会留在待办列表中，所需条件具备后将自动继续。</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>SaveFileDialog</name>
    <message>
        <source>Choose a folder</source>
        <translation>选择文件夹</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>文件夹</translation>
    </message>
    <message>
        <source>Change…</source>
        <translation>更改…</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>文件名</translation>
    </message>
    <message>
        <source>A file name cannot contain “/”.</source>
        <translation>文件名不能包含“/”。</translation>
    </message>
    <message>
        <source>“%1” is already in this folder. Saving replaces it.</source>
        <translation>此文件夹中已有“%1”。保存将替换它。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>替换</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
</context>
<context>
    <name>SaveLayoutDialog</name>
    <message>
        <source>Rename layout</source>
        <translation>重命名布局</translation>
    </message>
    <message>
        <source>Save layout</source>
        <translation>保存布局</translation>
    </message>
    <message>
        <source>What should this layout be called?</source>
        <translation>这个布局叫什么名字？</translation>
    </message>
    <message>
        <source>Saves which panes are showing, how wide each one is and the order they sit in. Widths are kept as a share of the window, so the layout still works on a smaller screen.</source>
        <translation>保存显示哪些面板、各自的宽度以及排列顺序。宽度按占窗口的比例保存，因此在较小的屏幕上布局依然适用。</translation>
    </message>
    <message>
        <source>Layout name</source>
        <translation>布局名称</translation>
    </message>
    <message>
        <source>Another layout is already called “%1”.</source>
        <translation>已有另一个布局名为“%1”。</translation>
    </message>
    <message>
        <source>A layout called “%1” already exists. Saving replaces it.</source>
        <translation>名为“%1”的布局已存在。保存将替换它。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>重命名</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>替换</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
</context>
<context>
    <name>SelectAllAction</name>
    <message>
        <source>Select All</source>
        <translation>全选</translation>
    </message>
</context>
<context>
    <name>SelectionTranslateCard</name>
    <message>
        <source>Translation failed</source>
        <translation>翻译失败</translation>
    </message>
    <message>
        <source>Paragraph · translating…</source>
        <translation>段落 · 正在翻译…</translation>
    </message>
    <message>
        <source>Selection · translating…</source>
        <translation>所选内容 · 正在翻译…</translation>
    </message>
    <message>
        <source>Paragraph · translated</source>
        <translation>段落 · 已翻译</translation>
    </message>
    <message>
        <source>Selection · translated</source>
        <translation>所选内容 · 已翻译</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
</context>
<context>
    <name>ServiceErrorReporter</name>
    <message>
        <source>Translation</source>
        <translation>翻译</translation>
    </message>
    <message>
        <source>TOC</source>
        <translation>目录</translation>
    </message>
    <message>
        <source>Vision</source>
        <translation>视觉识别</translation>
    </message>
    <message>
        <source>Chat</source>
        <translation>对话</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>笔记</translation>
    </message>
    <message>
        <source>Open papers</source>
        <translation>打开的论文</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>账户</translation>
    </message>
</context>
<context>
    <name>SessionTab</name>
    <message>
        <source>Close session</source>
        <translation>关闭会话</translation>
    </message>
</context>
<context>
    <name>SetAsideEdits</name>
    <message>
        <source>a paper</source>
        <translation>一篇论文</translation>
    </message>
    <message>
        <source>Close reading of “%1”</source>
        <translation>“%1”的精读</translation>
    </message>
    <message>
        <source>Interpretation of “%1”</source>
        <translation>“%1”的解读</translation>
    </message>
    <message>
        <source>Your notes on “%1”</source>
        <translation>你对“%1”的笔记</translation>
    </message>
    <message>
        <source>Shared paragraph split of “%1”</source>
        <translation>“%1”的共享段落划分</translation>
    </message>
    <message>
        <source>Shared translations of “%1”</source>
        <translation>“%1”的共享译文</translation>
    </message>
    <message>
        <source>Project analysis (%1)</source>
        <translation>项目分析（%1）</translation>
    </message>
    <message>
        <source>Research profile</source>
        <translation>研究概况</translation>
    </message>
    <message>
        <source>This edit is no longer set aside.</source>
        <translation>此编辑已不在搁置列表中。</translation>
    </message>
    <message>
        <source>This edit cannot be restored: you can only read this project.</source>
        <translation>无法恢复此编辑：您在此项目中只有只读权限。</translation>
    </message>
    <message>
        <source>This edit could not be restored: another program is using the library file. Close any other Vellora window, then try again.</source>
        <translation>无法恢复此编辑：另一个程序正在使用资料库文件。请关闭其他 Vellora 窗口，然后重试。</translation>
    </message>
    <message>
        <source>This edit could not be restored: the library file could not be written. Free some disk space, then try again.</source>
        <translation>无法恢复此编辑：无法写入文献库文件。请释放一些磁盘空间，然后重试。</translation>
    </message>
    <message>
        <source>This edit could not be discarded: another program is using the library file. Close any other Vellora window, then try again.</source>
        <translation>无法丢弃此编辑：另一个程序正在使用资料库文件。请关闭其他 Vellora 窗口，然后重试。</translation>
    </message>
    <message>
        <source>This edit could not be discarded: the library file could not be written. Free some disk space, then try again.</source>
        <translation>无法丢弃此编辑：无法写入文献库文件。请释放一些磁盘空间，然后重试。</translation>
    </message>
    <message>
        <source>Not restored: you changed this since, and that newer change is kept. Discard this one, or restore it once the newer change is synced.</source>
        <translation>未恢复：此后您又修改过它，那项较新的更改已保留。请丢弃这一项，或在较新的更改同步后再恢复它。</translation>
    </message>
    <message>
        <source>This edit was restored, but it could not be taken off this list: the library file could not be written.</source>
        <translation type="vanished">此编辑已恢复，但无法从此列表中移除：无法写入文献库文件。</translation>
    </message>
    <message>
        <source>This edit cannot be restored: you are no longer a member of its project. Copy what you need from it.</source>
        <translation>无法恢复此编辑：你已不再是其所属项目的成员。请复制你需要的内容。</translation>
    </message>
    <message>
        <source>This edit cannot be restored now: its project is missing from your project list. Try again once the list has been read again.</source>
        <translation>暂时无法恢复此编辑：你的项目列表中没有它所属的项目。请在项目列表重新读取后再试。</translation>
    </message>
</context>
<context>
    <name>SetAsideStrip</name>
    <message>
        <source>Another member put this paper back after you removed it. Remove it again here, or discard this to keep the paper.</source>
        <translation>您删除这篇论文后，另一位成员把它放了回来。可在此再次删除，或丢弃此项以保留这篇论文。</translation>
    </message>
    <message>
        <source>Replaced by a later change another member made. Restore puts yours back.</source>
        <translation>已被另一位成员之后所做的更改取代。点击“恢复”可改回您的值。</translation>
    </message>
    <message>
        <source>Remove again</source>
        <translation>再次删除</translation>
    </message>
    <message>
        <source>Edits not saved (%1)</source>
        <translation>未保存的编辑（%1）</translation>
    </message>
    <message>
        <source>Not saved: you could only read this project.</source>
        <translation>未保存：您在此项目中只有只读权限。</translation>
    </message>
    <message>
        <source>Not saved: the server refused it (too large or not valid).</source>
        <translation>未保存：服务器拒绝了它（过大或无效）。</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>恢复</translation>
    </message>
    <message>
        <source>Write this edit again and send it at the next sync</source>
        <translation>重新写入此编辑，并在下次同步时发送</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>丢弃</translation>
    </message>
    <message>
        <source>Let this edit go; the project keeps the version it has now</source>
        <translation>放弃此编辑；项目保留它现在的版本</translation>
    </message>
    <message>
        <source>Removal of “%1”</source>
        <translation>删除“%1”</translation>
    </message>
    <message>
        <source>Remove this paper again and send the removal at the next sync</source>
        <translation>再次删除这篇论文，并在下次同步时发送此删除</translation>
    </message>
    <message>
        <source>Undone by an edit you restored: the paper is back in the library.</source>
        <translation>已被您恢复的编辑撤销：这篇论文回到了文献库中。</translation>
    </message>
    <message>
        <source>Undone by an edit you restored.</source>
        <translation>已被您恢复的编辑撤销。</translation>
    </message>
    <message>
        <source>Replaced by an edit you restored.</source>
        <translation>已被您恢复的编辑取代。</translation>
    </message>
    <message>
        <source>Replaced by an edit another member sent again after yours. Restore puts yours back.</source>
        <translation>已被另一位成员在您之后再次发送的编辑取代。点击“恢复”可改回您的值。</translation>
    </message>
    <message>
        <source>Kept on this computer only. Restore puts one back into the project, Discard lets it go.</source>
        <translation>只保存在这台电脑上。“恢复”把一项放回项目，“丢弃”则放弃它。</translation>
    </message>
    <message>
        <source>The paper is no longer in the library; Restore brings it back.</source>
        <translation>这篇论文已不在文献库中；“恢复”会把它带回来。</translation>
    </message>
    <message>
        <source>It is no longer in the project; Restore brings it back.</source>
        <translation>它已不在项目中；“恢复”会把它带回来。</translation>
    </message>
    <message>
        <source>The paper is already removed from the library.</source>
        <translation>这篇论文已从文献库中移除。</translation>
    </message>
    <message>
        <source>It is already removed from the project.</source>
        <translation>它已从项目中移除。</translation>
    </message>
    <message>
        <source>The project already holds this.</source>
        <translation>项目中已经是这样。</translation>
    </message>
    <message>
        <source>The paper is in the library now; Restore removes it.</source>
        <translation>这篇论文现在在文献库中；“恢复”会移除它。</translation>
    </message>
    <message>
        <source>It is in the project now; Restore removes it.</source>
        <translation>它现在在项目中；“恢复”会移除它。</translation>
    </message>
    <message>
        <source>In the project now: %1</source>
        <translation>项目中现在是：%1</translation>
    </message>
    <message>
        <source>The project holds another version now; Restore replaces it.</source>
        <translation>项目中现在是另一个版本；“恢复”会取代它。</translation>
    </message>
    <message>
        <source>Not saved: the paper was removed elsewhere, and the removal reached the project first.</source>
        <translation>未保存：这篇论文在别处被移除，且移除先到达了项目。</translation>
    </message>
    <message>
        <source>Not saved: it was removed elsewhere, and the removal reached the project first.</source>
        <translation>未保存：它在别处被移除，且移除先到达了项目。</translation>
    </message>
    <message>
        <source>Not saved: a change made elsewhere reached the project first and was kept.</source>
        <translation>未保存：在别处所做的更改先到达了项目，并被保留。</translation>
    </message>
    <message>
        <source>Undone by a later change made on this computer: the paper stays in the library.</source>
        <translation>已被这台电脑上较晚的更改撤销：这篇论文仍在文献库中。</translation>
    </message>
    <message>
        <source>Undone by a later change made on this computer.</source>
        <translation>已被这台电脑上较晚的更改撤销。</translation>
    </message>
    <message>
        <source>Not kept: the paper was removed on this computer later.</source>
        <translation>未保留：这篇论文随后在这台电脑上被移除了。</translation>
    </message>
    <message>
        <source>Not kept: it was removed on this computer later.</source>
        <translation>未保留：它随后在这台电脑上被移除了。</translation>
    </message>
    <message>
        <source>Replaced by a later change made on this computer.</source>
        <translation>已被这台电脑上较晚的更改取代。</translation>
    </message>
    <message>
        <source>Remove this again and send the removal at the next sync</source>
        <translation>再次移除它，并在下次同步时发送此移除</translation>
    </message>
    <message>
        <source>Bring the paper back with these values and send it at the next sync</source>
        <translation>以这些值带回这篇论文，并在下次同步时发送</translation>
    </message>
    <message>
        <source>Bring this back and send it at the next sync</source>
        <translation>把它带回来，并在下次同步时发送</translation>
    </message>
    <message>
        <source>Replace the values in the project now with these and send them at the next sync</source>
        <translation>用这些值取代项目中现在的值，并在下次同步时发送</translation>
    </message>
    <message>
        <source>Replace the version in the project now with this one and send it at the next sync</source>
        <translation>用这个版本取代项目中现在的版本，并在下次同步时发送</translation>
    </message>
    <message>
        <source>Undone by a later change.</source>
        <translation>已被较晚的更改撤销。</translation>
    </message>
    <message>
        <source>Not kept: the paper was removed later.</source>
        <translation>未保留：这篇论文随后被移除了。</translation>
    </message>
    <message>
        <source>Not kept: it was removed later.</source>
        <translation>未保留：它随后被移除了。</translation>
    </message>
    <message>
        <source>Replaced by a later change.</source>
        <translation>已被较晚的更改取代。</translation>
    </message>
    <message>
        <source>Found by the metadata look-up. You had changed these fields while it ran, so your values were kept.</source>
        <translation>由元数据查询找到。查询期间你修改了这些字段，因此保留了你的值。</translation>
    </message>
    <message>
        <source>Not kept: this paper was added on two computers, and its two entries were joined into one. Where they differed, the other entry&apos;s value was kept; Restore puts this one in its place.</source>
        <translation>未保留：这篇论文在两台电脑上都被添加过，两个条目已合并为一个。两者不同之处保留了另一个条目的值；点击“恢复”可改用此值。</translation>
    </message>
    <message>
        <source>Not sent: you are no longer a member of its project (you were removed from it, or it was deleted). Copy what you need.</source>
        <translation>未发送：你已不再是其所属项目的成员（你已被移出该项目，或该项目已被删除）。请复制你需要的内容。</translation>
    </message>
    <message>
        <source>Its project is no longer yours: copy the edit instead</source>
        <translation>该项目已不再属于你：请改为复制此编辑</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Copy this edit, as it was made, to the clipboard</source>
        <translation>将此编辑按原样复制到剪贴板</translation>
    </message>
    <message>
        <source>Not sent while its project was not listed for you; it is listed for you again.</source>
        <translation>其所属项目未出现在你的项目列表中时未发送；该项目现已重新出现在你的项目列表中。</translation>
    </message>
    <message>
        <source>Not sent again: it was changed after this edit was made, on this computer or by another member. Restore puts it back over that change.</source>
        <translation>未再次发送：此编辑之后，它已在这台电脑上或被其他成员更改。点击“恢复”可用此编辑覆盖那次更改。</translation>
    </message>
    <message>
        <source>Not kept: another member added this paper too, and the two entries were joined into one. Where they differed, that member&apos;s value was kept; Restore puts yours in its place.</source>
        <translation>未保留：另一位成员也添加了这篇论文，两个条目已合并为一个。两者不同之处保留了该成员的值；点击“恢复”可改用您的值。</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>Invalid JSON: %1.</source>
        <translation>无效的 JSON：%1。</translation>
    </message>
    <message>
        <source>Endpoint returned no models.</source>
        <translation>端点未返回任何模型。</translation>
    </message>
    <message>
        <source>Enter an API key first.</source>
        <translation>请先输入 API 密钥。</translation>
    </message>
    <message>
        <source>Your API key is not sent to this endpoint until you confirm it is meant for it, under the key on the Model page.</source>
        <translation>在您于“模型”页面的密钥下方确认该 API 密钥用于此端点之前，它不会被发送到这里。</translation>
    </message>
    <message>
        <source>Enter the endpoint&apos;s Base URL first.</source>
        <translation>请先输入端点的 Base URL。</translation>
    </message>
    <message>
        <source>API key loaded from keyring.</source>
        <translation>已从钥匙串读取 API 密钥。</translation>
    </message>
    <message>
        <source>No API key in keyring yet.</source>
        <translation>钥匙串中尚无 API 密钥。</translation>
    </message>
    <message>
        <source>Keychain read failed: %1</source>
        <translation type="vanished">读取钥匙串失败：%1</translation>
    </message>
    <message>
        <source>API key saved to keyring.</source>
        <translation>API 密钥已保存到钥匙串。</translation>
    </message>
    <message>
        <source>Keychain write failed: %1</source>
        <translation type="vanished">写入钥匙串失败：%1</translation>
    </message>
    <message>
        <source>The key stays in the settings file until the keyring accepts it.</source>
        <translation>在钥匙串接受之前，密钥暂存在设置文件中。</translation>
    </message>
    <message>
        <source>The key is kept for this session only.</source>
        <translation>密钥仅在本次会话中保留。</translation>
    </message>
    <message>
        <source>The translation key is kept for this session only.</source>
        <translation>翻译密钥仅在本次会话中保留。</translation>
    </message>
    <message>
        <source>Keychain delete failed: %1</source>
        <translation type="vanished">从钥匙串删除失败：%1</translation>
    </message>
    <message>
        <source>API key removed from keyring.</source>
        <translation>已从钥匙串移除 API 密钥。</translation>
    </message>
    <message>
        <source>No credential store answered (%1); an API key entered now is kept for this session only.</source>
        <translation>没有可用的凭据存储（%1）；现在输入的 API 密钥仅在本次运行期间保留。</translation>
    </message>
    <message>
        <source>Keychain write failed: %1.</source>
        <translation>写入钥匙串失败：%1。</translation>
    </message>
    <message>
        <source>Keychain delete failed: %1.</source>
        <translation>从钥匙串删除失败：%1。</translation>
    </message>
    <message>
        <source>Your translation API key is not sent to this endpoint until you confirm it is meant for it, under the key on the Translation page.</source>
        <translation>在您于“翻译”页面的密钥下方确认该翻译 API 密钥用于此端点之前，它不会被发送到这里。</translation>
    </message>
    <message>
        <source>Your confirmation holds for this session only; the next start asks again.</source>
        <translation>您的确认仅在本次会话中有效；下次启动时会再次询问。</translation>
    </message>
    <message>
        <source>%1 at %2</source>
        <translation>%1（%2）</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Same as the main provider</source>
        <translation>与主服务商相同</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>跟随系统</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>中文 (Simplified)</source>
        <translation>简体中文</translation>
    </message>
    <message>
        <source>Automatic (detect a remote desktop)</source>
        <translation>自动（检测远程桌面）</translation>
    </message>
    <message>
        <source>Always</source>
        <translation>始终</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>从不</translation>
    </message>
    <message>
        <source>Enter sends (Shift+Enter = newline)</source>
        <translation>Enter 发送（Shift+Enter 换行）</translation>
    </message>
    <message>
        <source>Ctrl+Enter sends (Enter = newline)</source>
        <translation>Ctrl+Enter 发送（Enter 换行）</translation>
    </message>
    <message>
        <source>Model</source>
        <translation>模型</translation>
    </message>
    <message>
        <source>Translation</source>
        <translation>翻译</translation>
    </message>
    <message>
        <source>Interpretation &amp; chat</source>
        <translation>解读与对话</translation>
    </message>
    <message>
        <source>Prompts</source>
        <translation>提示词</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>外观</translation>
    </message>
    <message>
        <source>Documents</source>
        <translation>文档</translation>
    </message>
    <message>
        <source>Updates &amp; privacy</source>
        <translation>更新与隐私</translation>
    </message>
</context>
<context>
    <name>SettingsFileWrites</name>
    <message>
        <source>Changes to the settings are not being saved: %1 cannot be written. %2</source>
        <translation>对设置的更改没有被保存：无法写入 %1。%2</translation>
    </message>
    <message>
        <source>Make sure that your user may write this file and its folder, and that the disk is not full.</source>
        <translation>请确认你的用户可以写入这个文件及其所在文件夹，并且磁盘没有写满。</translation>
    </message>
    <message>
        <source>Your settings could not be read, so Vellora started from its defaults: %1 cannot be opened, and is left as it is. %2 Then start Vellora again to have your settings back; until then, changes to the settings are not saved.</source>
        <translation>无法读取你的设置，因此 Vellora 以默认设置启动：无法打开 %1，它保持原样，未被改动。%2 然后重新启动 Vellora，即可恢复你的设置；在此之前，对设置的更改不会被保存。</translation>
    </message>
    <message>
        <source>Make sure that your user may read it.</source>
        <translation>请确认你的用户可以读取它。</translation>
    </message>
    <message>
        <source>Your settings could not be read, so Vellora started from its defaults: %1 is larger than %2, the most Vellora reads as a settings file, and no copy of it could be kept. It is left as it is, and changes to the settings are not saved in this session: make the file smaller or remove it, then start Vellora again.</source>
        <translation>无法读取你的设置，因此 Vellora 以默认设置启动：%1 大于 %2，这是 Vellora 读取设置文件的上限，且未能保留它的副本。该文件保持原样，本次会话中对设置的更改不会被保存：请缩小该文件或将其删除，然后重新启动 Vellora。</translation>
    </message>
    <message>
        <source>Your settings could not be read, so Vellora started from its defaults: %1 is larger than %2, the most Vellora reads as a settings file (a copy of it is kept in %3). It is left as it is, and changes to the settings are not saved in this session: make the file smaller or remove it, then start Vellora again.</source>
        <translation>无法读取你的设置，因此 Vellora 以默认设置启动：%1 大于 %2，这是 Vellora 读取设置文件的上限（它的副本保存在 %3 中）。该文件保持原样，本次会话中对设置的更改不会被保存：请缩小该文件或将其删除，然后重新启动 Vellora。</translation>
    </message>
    <message>
        <source>Your settings could not be read whole, so Vellora started from its defaults: %1 holds &quot;%2&quot; more than once, and only the last of them would be read. No copy of it could be kept. It is left as it is, and changes to the settings are not saved in this session: keep one &quot;%2&quot; in the file (it is JSON text), then start Vellora again.</source>
        <translation>无法完整读取你的设置，因此 Vellora 以默认设置启动：%1 中“%2”出现了不止一次，只有最后一个会被读取。未能保留它的副本。该文件保持原样，本次会话中对设置的更改不会被保存：请在该文件（它是 JSON 文本）中只保留一个“%2”，然后重新启动 Vellora。</translation>
    </message>
    <message>
        <source>Your settings could not be read whole, so Vellora started from its defaults: %1 holds &quot;%2&quot; more than once, and only the last of them would be read (a copy of it is kept in %3). It is left as it is, and changes to the settings are not saved in this session: keep one &quot;%2&quot; in the file (it is JSON text), then start Vellora again.</source>
        <translation>无法完整读取你的设置，因此 Vellora 以默认设置启动：%1 中“%2”出现了不止一次，只有最后一个会被读取（它的副本保存在 %3 中）。该文件保持原样，本次会话中对设置的更改不会被保存：请在该文件（它是 JSON 文本）中只保留一个“%2”，然后重新启动 Vellora。</translation>
    </message>
    <message>
        <source>%1 was empty when Vellora started, and beside it lay the whole settings that Vellora was writing when it was last stopped: they are in use now.</source>
        <translation>Vellora 启动时 %1 是空的，而它旁边有 Vellora 上次被停止时正在写入的完整设置：现在使用的就是这些设置。</translation>
    </message>
    <message>
        <source>%1 could not be read when Vellora started, and beside it lay the whole settings that Vellora was writing when it was last stopped: they are in use now, and what the file held is kept in %2.</source>
        <translation>Vellora 启动时无法读取 %1，而它旁边有 Vellora 上次被停止时正在写入的完整设置：现在使用的就是这些设置，该文件原有的内容保存在 %2 中。</translation>
    </message>
    <message>
        <source>%1 was replaced while Vellora ran, with the folder it is in (a backup restored, or a drive mounted on the folder). Vellora now uses the settings it holds, with the changes you made since Vellora last saved.</source>
        <translation>Vellora 运行期间，%1 连同其所在的文件夹被替换了（恢复了备份，或在该文件夹上挂载了驱动器）。Vellora 现在使用其中的设置，以及你在 Vellora 上次保存之后所做的更改。</translation>
    </message>
    <message>
        <source>Your settings could not be read, so Vellora started from its defaults: %1 is damaged, and no copy of it could be kept. It is left as it is, and changes to the settings are not saved in this session: mend the file (it is JSON text) or remove it, then start Vellora again.</source>
        <translation>无法读取你的设置，因此 Vellora 以默认设置启动：%1 已损坏，且未能保留它的副本。该文件保持原样，本次会话中对设置的更改不会被保存：请修复该文件（它是 JSON 文本）或将其删除，然后重新启动 Vellora。</translation>
    </message>
    <message>
        <source>Your settings could not be read, so Vellora started from its defaults: %1 is damaged (a copy of it is kept in %2). It is left as it is, and changes to the settings are not saved in this session: mend the file (it is JSON text) or remove it, then start Vellora again.</source>
        <translation>无法读取你的设置，因此 Vellora 以默认设置启动：%1 已损坏（它的副本保存在 %2 中）。该文件保持原样，本次会话中对设置的更改不会被保存：请修复该文件（它是 JSON 文本）或将其删除，然后重新启动 Vellora。</translation>
    </message>
    <message>
        <source>%1 was changed outside Vellora and can no longer be read, and no copy of it could be kept. It is left as it is, and changes to the settings are not saved in this session.</source>
        <translation>%1 在 Vellora 之外被修改，现已无法读取，且未能保留它的副本。该文件保持原样，本次会话中对设置的更改不会被保存。</translation>
    </message>
    <message>
        <source>%1 was changed outside Vellora and can no longer be read. Vellora keeps your settings as they were and puts them in its place with the next change it saves; what the file held is kept in %2.</source>
        <translation>%1 在 Vellora 之外被修改，现已无法读取。Vellora 保留你原有的设置，并在下一次保存更改时用它们替换该文件；该文件原有的内容保存在 %2 中。</translation>
    </message>
    <message>
        <source>%1 was emptied outside Vellora. Vellora keeps your settings as they were and writes them back into it with the next change it saves.</source>
        <translation>%1 在 Vellora 之外被清空。Vellora 保留你原有的设置，并在下一次保存更改时将它们写回该文件。</translation>
    </message>
    <message>
        <source>Your settings in %1 could not be found when Vellora started (is that folder on a drive that was mounted later?), so it ran on its defaults until now. They are read now and in use, with the changes you made since the start.</source>
        <translation>Vellora 启动时找不到你在 %1 中的设置（该文件夹是否在之后才挂载的驱动器上？），因此此前一直使用默认设置。现在已读取并启用这些设置，你自启动以来所做的更改也一并保留。</translation>
    </message>
</context>
<context>
    <name>StructureService</name>
    <message>
        <source>Segment paragraphs</source>
        <translation>切分段落</translation>
    </message>
    <message>
        <source>Cannot read PDF for GROBID: %1</source>
        <translation>无法读取要交给 GROBID 的 PDF：%1</translation>
    </message>
    <message>
        <source>Asking GROBID again</source>
        <translation>正在重新请求 GROBID</translation>
    </message>
    <message>
        <source>Asking GROBID for the structure</source>
        <translation>正在向 GROBID 请求文档结构</translation>
    </message>
    <message>
        <source>GROBID is busy; trying again</source>
        <translation>GROBID 繁忙，正在重试</translation>
    </message>
    <message>
        <source>GROBID request failed: %1.</source>
        <translation>GROBID 请求失败：%1。</translation>
    </message>
    <message>
        <source>Kept the built-in split (%1 paragraphs). %2</source>
        <translation>已保留内置切分（%1 个段落）。%2</translation>
    </message>
    <message>
        <source>GROBID found no extractable content.</source>
        <translation>GROBID 未找到可提取的内容。</translation>
    </message>
    <message>
        <source>GROBID returned an unusable document structure.</source>
        <translation>GROBID 返回的文档结构无法使用。</translation>
    </message>
    <message>
        <source>The segmentation was dropped: the paper changed while it ran.</source>
        <translation>切分结果已丢弃：运行期间论文发生了变化。</translation>
    </message>
    <message>
        <source>GROBID&apos;s answer is larger than %1 and was not used.</source>
        <translation>GROBID 的回复大于 %1，未予采用。</translation>
    </message>
    <message>
        <source>The segmentation was not applied: this paper already has translations, which new paragraphs would discard.</source>
        <translation type="vanished">未应用分段：此论文已有译文，新的段落会丢弃这些译文。</translation>
    </message>
    <message>
        <source>The segmentation was not applied: the paragraphs were edited by hand.</source>
        <translation type="vanished">未应用分段：段落已被手动编辑。</translation>
    </message>
    <message>
        <source>The segmentation was not applied: the paragraphs shown are not the ones it was asked for, and they stay as they are. To segment the paper anew, choose Split again.</source>
        <translation type="vanished">未应用分段：当前显示的段落已不是发起分段时的那些段落，因此保持不变。如需重新分段，请选择“重新切分”。</translation>
    </message>
    <message>
        <source>The segmentation was dropped: the account changed since it was asked for.</source>
        <translation>切分结果已丢弃：发起切分后账户已变更。</translation>
    </message>
    <message>
        <source>Not applied: the paragraphs were kept, as new ones would discard this paper&apos;s translations.</source>
        <translation>未应用：段落保持不变，因为新的段落会丢弃此论文的译文。</translation>
    </message>
    <message>
        <source>Not applied: your edited paragraphs were kept. Split again uses the structure service.</source>
        <translation>未应用：已保留您编辑过的段落。“重新切分”会使用结构识别服务。</translation>
    </message>
    <message>
        <source>Not applied: the paragraphs shown were kept, as they are not the ones it was asked for. Split again uses the structure service.</source>
        <translation>未应用：当前显示的段落已不是发起分段时的那些段落，因此予以保留。“重新切分”会使用结构识别服务。</translation>
    </message>
</context>
<context>
    <name>StructuredCall</name>
    <message>
        <source>No model is configured.</source>
        <translation>未配置模型。</translation>
    </message>
    <message>
        <source>The model client refused the request.</source>
        <translation>模型客户端拒绝了该请求。</translation>
    </message>
    <message>
        <source>The model returned nothing.</source>
        <translation>模型没有返回任何内容。</translation>
    </message>
    <message>
        <source>The model did not return usable JSON.</source>
        <translation>模型未返回可用的 JSON。</translation>
    </message>
    <message>
        <source>The model&apos;s answer did not have the form that was asked for.</source>
        <translation>模型的回答不符合所要求的格式。</translation>
    </message>
    <message>
        <source>The model&apos;s answer was unclear: it held several answers, and none could be told to be the one asked for. Run it again.</source>
        <translation>模型的回答不明确：其中包含多个回答，无法判断哪一个是所要求的。请重新运行。</translation>
    </message>
    <message>
        <source>The model request was dropped before it ended.</source>
        <translation>模型请求在完成前被丢弃。</translation>
    </message>
    <message>
        <source>The model&apos;s answer was cut off: it reached the limit of %1 output tokens before it was complete. Raise “Max output tokens” in Settings → Interpretation, then run it again.</source>
        <translation>模型的回答被截断：它在完成之前就达到了 %1 个输出 token 的上限。请在“设置 → 解读”中调高“最大输出 token 数”，然后重新运行。</translation>
    </message>
</context>
<context>
    <name>SyncEngine</name>
    <message>
        <source>Pull failed (HTTP %1)</source>
        <translation>拉取失败（HTTP %1）</translation>
    </message>
    <message>
        <source>Pull failed: the server&apos;s answer could not be read.</source>
        <translation>拉取失败：无法读取服务器的回答。</translation>
    </message>
    <message>
        <source>Pull stopped: the server sends more changes of one version than it lets one answer hold. Sync tries again later; if this message stays, tell the server&apos;s administrator.</source>
        <translation>拉取已停止：服务器在同一版本中的更改多于它允许一次回答容纳的数量。稍后会再次同步；如果此消息一直存在，请告知服务器管理员。</translation>
    </message>
    <message>
        <source>The server sent changes with impossible version numbers; they were not taken. Sync goes on; if this message stays, tell the server&apos;s administrator.</source>
        <translation>服务器发送了版本号不可能成立的更改，这些更改未被接收。同步会继续；如果此消息一直存在，请告知服务器管理员。</translation>
    </message>
    <message>
        <source>Sync stopped: the library file could not be written. Free some disk space, then sync again.</source>
        <translation>同步已停止：无法写入资料库文件。请释放一些磁盘空间后再同步。</translation>
    </message>
    <message>
        <source>Sync stopped: another program is using the library file. Close any other Vellora window; sync tries again later.</source>
        <translation>同步已停止：另一个程序正在使用资料库文件。请关闭其他 Vellora 窗口；同步稍后会再次尝试。</translation>
    </message>
    <message>
        <source>A change could not be saved: the library file could not be written. Free some disk space, then make the change again.</source>
        <translation>有一项更改未能保存：无法写入资料库文件。请释放一些磁盘空间，然后重新进行这项更改。</translation>
    </message>
    <message>
        <source>A change could not be saved: another program is using the library file. Close any other Vellora window, then make the change again.</source>
        <translation>有一项更改未能保存：另一个程序正在使用资料库文件。请关闭其他 Vellora 窗口，然后重新进行这项更改。</translation>
    </message>
    <message>
        <source>The paper was not added: the library file could not be read to see whether it holds the paper already. Start Vellora again, then add the paper again.</source>
        <translation>论文未添加：无法读取资料库文件以确认其中是否已有这篇论文。请重新启动 Vellora，然后再次添加这篇论文。</translation>
    </message>
    <message>
        <source>Sync is off: the library file cannot be used.</source>
        <translation>同步已关闭：资料库文件无法使用。</translation>
    </message>
    <message>
        <source>Push failed (HTTP %1)</source>
        <translation>推送失败（HTTP %1）</translation>
    </message>
    <message>
        <source>the server could not be reached; this computer may be offline</source>
        <translation>无法连接服务器；这台电脑可能处于离线状态</translation>
    </message>
    <message>
        <source>the connection broke before the server&apos;s answer was whole</source>
        <translation>服务器的回答尚未完整，连接就中断了</translation>
    </message>
    <message>
        <source>the server did not answer in time</source>
        <translation>服务器未能及时回答</translation>
    </message>
    <message>
        <source>the server&apos;s answer came too slowly</source>
        <translation>服务器的回答传输得太慢</translation>
    </message>
    <message>
        <source>the server&apos;s answer was too large</source>
        <translation>服务器的回答过大</translation>
    </message>
    <message>
        <source>the server&apos;s address is neither https nor this computer</source>
        <translation>服务器地址既不是 https，也不是这台电脑</translation>
    </message>
    <message>
        <source>Pull failed: %1.</source>
        <translation>拉取失败：%1。</translation>
    </message>
    <message>
        <source>Push failed: %1.</source>
        <translation>推送失败：%1。</translation>
    </message>
    <message>
        <source>Changes you made in a project you no longer belong to could not be set aside: the library file could not be written. Free some disk space and restart Vellora.</source>
        <translation>你在已不再所属的项目中所做的更改无法另行保存：无法写入资料库文件。请释放一些磁盘空间，然后重新启动 Vellora。</translation>
    </message>
    <message numerus="yes">
        <source>%n change(s) you made in %1 could not be sent: you are no longer a member of it (you were removed from it, or it was deleted). They are kept under “Edits not saved”, where you can copy them.</source>
        <translation>
            <numerusform>你在 %1 中所做的 %n 项更改无法发送：你已不再是该项目的成员（你已被移出该项目，或该项目已被删除）。它们保存在“未保存的编辑”中，你可以从那里复制。</numerusform>
        </translation>
    </message>
    <message>
        <source>a project</source>
        <translation>某个项目</translation>
    </message>
    <message>
        <source>Changes of yours kept under “Edits not saved” could not be sent again to their project: the library file could not be written. Free some disk space.</source>
        <translation>保存在“未保存的编辑”中的你的更改无法重新发送到其所属项目：无法写入资料库文件。请释放一些磁盘空间。</translation>
    </message>
    <message numerus="yes">
        <source>%n change(s) you made in %1 were kept under “Edits not saved” while the project was not listed for you. It is listed again: they go out with its next sync.</source>
        <translation>
            <numerusform>你在 %1 中所做的 %n 项更改在该项目未出现在你的项目列表中时保存在“未保存的编辑”中。该项目已重新列出：这些更改将随其下一次同步发送。</numerusform>
        </translation>
    </message>
    <message>
        <source>The project list from the server lacks %1, although the server still counts you as a member of it. Your changes in it wait on this computer, and go out once it is listed again.</source>
        <translation>服务器发来的项目列表中缺少 %1，但服务器仍将您视为其成员。您在其中的更改会保留在这台电脑上，待它重新出现在列表中后再发送。</translation>
    </message>
    <message>
        <source>Values of yours that another member&apos;s change replaced could not be listed under “Edits not saved”: the library file could not be written. Free some disk space; they are listed after the next sync.</source>
        <translation>其他成员的更改替换了您的一些值，但无法将它们列入“未保存的编辑”：无法写入资料库文件。请释放一些磁盘空间；它们会在下次同步后列出。</translation>
    </message>
</context>
<context>
    <name>TabScrollArrow</name>
    <message>
        <source>Previous tab</source>
        <translation>上一个标签页</translation>
    </message>
    <message>
        <source>Next tab</source>
        <translation>下一个标签页</translation>
    </message>
</context>
<context>
    <name>Tabs</name>
    <message>
        <source>Untitled paper</source>
        <translation>未命名论文</translation>
    </message>
    <message>
        <source>“%1” cannot be reached in %2 (is its drive or network share connected?). Its tab is kept and comes back at the next start once the file is there again.</source>
        <translation>无法在 %2 中访问“%1”（它所在的驱动器或网络共享是否已连接？）。其标签页会被保留，文件再次可用后，下次启动时会恢复。</translation>
    </message>
</context>
<context>
    <name>TaskManager</name>
    <message>
        <source>Its answer was already saved: nothing was asked of the model again.</source>
        <translation>其结果已保存，未再次向模型请求。</translation>
    </message>
    <message>
        <source>No model is configured. Add an API key in Settings; this work then resumes by itself.</source>
        <translation>未配置模型。请在设置中添加 API 密钥，此项工作随后会自动继续。</translation>
    </message>
    <message>
        <source>Resumes when its paper is open.</source>
        <translation>打开其论文后继续。</translation>
    </message>
    <message>
        <source>Resumes when its project is open.</source>
        <translation>打开其项目后继续。</translation>
    </message>
    <message>
        <source>Resumes when you are signed in and its project is open.</source>
        <translation>登录并打开其项目后继续。</translation>
    </message>
    <message>
        <source>Left from the last run: it goes on when you choose Resume.</source>
        <translation>上次运行留下的工作：选择“继续”后接着进行。</translation>
    </message>
</context>
<context>
    <name>Tasks</name>
    <message>
        <source>Translation</source>
        <translation>翻译</translation>
    </message>
    <message>
        <source>Paragraph segmentation</source>
        <translation>段落切分</translation>
    </message>
    <message>
        <source>Table of contents</source>
        <translation>目录</translation>
    </message>
    <message>
        <source>Page reading</source>
        <translation>页面识读</translation>
    </message>
    <message>
        <source>Quick interpretation</source>
        <translation>快速解读</translation>
    </message>
    <message>
        <source>Deep reading</source>
        <translation>深度精读</translation>
    </message>
    <message>
        <source>Batch interpretation</source>
        <translation>批量解读</translation>
    </message>
    <message>
        <source>Library analysis</source>
        <translation>文库分析</translation>
    </message>
    <message>
        <source>Task</source>
        <translation>任务</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>等待中</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>运行中</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>已完成</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Canceled</source>
        <translation>已取消</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>已中断</translation>
    </message>
    <message>
        <source>Batch close reading</source>
        <translation>批量精读</translation>
    </message>
</context>
<context>
    <name>TasksPane</name>
    <message>
        <source>…and %1 more waiting to resume</source>
        <translation>……还有 %1 项等待恢复</translation>
    </message>
    <message>
        <source>%1/%2</source>
        <translation>%1/%2</translation>
    </message>
    <message>
        <source>~%1 left</source>
        <translation>剩余约 %1</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>已完成</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Canceled</source>
        <translation>已取消</translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation>已中断</translation>
    </message>
    <message>
        <source>Finished</source>
        <translation>已结束</translation>
    </message>
    <message>
        <source>Tasks</source>
        <translation>任务</translation>
    </message>
    <message>
        <source>%1 running · %2 waiting</source>
        <translation>%1 个运行中 · %2 个等待中</translation>
    </message>
    <message>
        <source>%1 running</source>
        <translation>%1 个运行中</translation>
    </message>
    <message>
        <source>Cancel all</source>
        <translation>全部取消</translation>
    </message>
    <message>
        <source>Clear finished</source>
        <translation>清除已结束</translation>
    </message>
    <message>
        <source>Nothing is running.</source>
        <translation>没有正在运行的任务。</translation>
    </message>
    <message>
        <source>Translating a paper, splitting it, interpreting it and analysing the whole project all appear here while they run.</source>
        <translation>翻译、切分、解读论文以及分析整个项目时，运行中的任务都会显示在这里。</translation>
    </message>
    <message>
        <source>✓ %1</source>
        <translation>✓ %1</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>等待中</translation>
    </message>
    <message>
        <source>Stop this task</source>
        <translation>停止此任务</translation>
    </message>
    <message>
        <source>Waiting to resume: %1 — %2</source>
        <translation>等待继续：%1 — %2</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>继续</translation>
    </message>
</context>
<context>
    <name>TocService</name>
    <message>
        <source>LLM returned no JSON object. Raw output: %1</source>
        <translation type="vanished">LLM 没有返回 JSON 对象。原始输出：%1</translation>
    </message>
    <message>
        <source>Invalid JSON: %1. Body: %2</source>
        <translation type="vanished">JSON 无效：%1。内容：%2</translation>
    </message>
    <message>
        <source>JSON has no section array. Body: %1</source>
        <translation type="vanished">JSON 中没有章节数组。内容：%1</translation>
    </message>
    <message>
        <source>Walked JSON but found no titled sections. Body: %1</source>
        <translation type="vanished">已遍历 JSON，但没有找到带标题的章节。内容：%1</translation>
    </message>
    <message>
        <source>No paper open.</source>
        <translation>没有打开的论文。</translation>
    </message>
    <message>
        <source>LLM is not configured. Open Settings to add a model and API key.</source>
        <translation>尚未配置 LLM。请打开“设置”添加模型和 API 密钥。</translation>
    </message>
    <message>
        <source>Extract contents</source>
        <translation>提取目录</translation>
    </message>
    <message>
        <source>No model is configured.</source>
        <translation>尚未配置模型。</translation>
    </message>
    <message numerus="yes">
        <source>Reading %n paragraph(s)</source>
        <translation>
            <numerusform>正在读取 %n 个段落</numerusform>
        </translation>
    </message>
    <message>
        <source>The model answered without an outline. Try again, or pick another model in Settings.</source>
        <translation>模型的回答中没有目录。请重试，或在设置中换用其他模型。</translation>
    </message>
    <message>
        <source>The model&apos;s outline could not be read (%1). Try again.</source>
        <translation>无法读取模型给出的目录（%1）。请重试。</translation>
    </message>
    <message>
        <source>The model&apos;s answer held no list of sections. Try again, or pick another model in Settings.</source>
        <translation>模型的回答中没有章节列表。请重试，或在设置中换用其他模型。</translation>
    </message>
    <message>
        <source>The model&apos;s outline had no titled sections. Try again, or pick another model in Settings.</source>
        <translation>模型给出的目录中没有带标题的章节。请重试，或在设置中换用其他模型。</translation>
    </message>
    <message>
        <source>The saved outlines of this paper could not be read from %1 (%2). They are left as they are; an outline made now is kept beside that file and joins it once the file can be read again.</source>
        <translation type="vanished">这篇论文已保存的目录无法从 %1 读取（%2）。文件保持原样；现在生成的目录保存在该文件旁边，等该文件能再次读取时并入其中。</translation>
    </message>
    <message>
        <source>The saved outlines of this paper could not be read from %1 (%2). They are left as they are; an outline made now is kept beside that file, and once the file can be read again it replaces the saved outline of the same model and prompt.</source>
        <translation>这篇论文已保存的目录无法从 %1 读取（%2）。文件保持原样；现在生成的目录保存在该文件旁边，等该文件能再次读取时，它会替换同一模型和提示词的已保存目录。</translation>
    </message>
    <message>
        <source>The outline could not be saved to %1 (%2). It is kept beside that file, and once the file can be written again it replaces the saved outline of the same model and prompt.</source>
        <translation>目录无法保存到 %1（%2）。它保存在该文件旁边，等该文件能再次写入时，会替换同一模型和提示词的已保存目录。</translation>
    </message>
    <message>
        <source>The outline could not be saved to %1 (%2), nor beside it. It is kept only while the app runs.</source>
        <translation>目录无法保存到 %1（%2），也无法保存在它旁边。它只在应用运行期间保留。</translation>
    </message>
    <message>
        <source>Outlines waiting to join this paper&apos;s saved ones could not be read from %1 (%2). That file is left as it is; an outline made now is kept beside it and joins the saved ones after it, once it can be read again.</source>
        <translation>等待并入这篇论文已保存目录的目录无法从 %1 读取（%2）。该文件保持原样；现在生成的目录保存在它旁边，等它能再次读取时，排在它之后并入已保存的目录。</translation>
    </message>
</context>
<context>
    <name>TocSidebar</name>
    <message>
        <source>This section was not found in the paper's paragraphs, so it cannot be opened.</source>
        <translation>在论文的段落中找不到此章节，因此无法打开。</translation>
    </message>
    <message>
        <source>No model is configured. Open Settings to add a model and API key.</source>
        <translation>尚未配置模型。请打开“设置”添加模型和 API 密钥。</translation>
    </message>
    <message>
        <source>Generating TOC…</source>
        <translation>正在生成目录…</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation>失败：%1</translation>
    </message>
    <message>
        <source>Open a PDF first.</source>
        <translation>请先打开一个 PDF。</translation>
    </message>
    <message>
        <source>Reading the paper&apos;s structure…</source>
        <translation>正在读取论文结构…</translation>
    </message>
    <message>
        <source>No table of contents in this document&apos;s structure. Use Build with AI to have the model create one.</source>
        <translation>此文档的结构中没有目录。使用“用 AI 生成”让模型创建一个。</translation>
    </message>
    <message>
        <source>TOC (%1)</source>
        <translation>目录（%1）</translation>
    </message>
    <message>
        <source>TOC</source>
        <translation>目录</translation>
    </message>
    <message>
        <source>from paper structure</source>
        <translation>来自论文结构</translation>
    </message>
    <message>
        <source>by AI</source>
        <translation>由 AI 生成</translation>
    </message>
    <message>
        <source>Rebuild with AI</source>
        <translation>用 AI 重新生成</translation>
    </message>
    <message>
        <source>Build with AI</source>
        <translation>用 AI 生成</translation>
    </message>
    <message>
        <source>Discard this table of contents and have the AI model build a new one (one request).</source>
        <translation>丢弃当前目录，让 AI 模型重新生成（一次请求）。</translation>
    </message>
    <message>
        <source>Have the AI model read the paper and build a table of contents (one request).</source>
        <translation>让 AI 模型阅读论文并生成目录（一次请求）。</translation>
    </message>
    <message>
        <source>p.%1</source>
        <translation>第 %1 页</translation>
    </message>
</context>
<context>
    <name>ToolIcon</name>
    <message>
        <source>%1 — choose a project first</source>
        <translation>%1——请先选择项目</translation>
    </message>
    <message>
        <source>%1 — sign in first</source>
        <translation>%1——请先登录</translation>
    </message>
    <message>
        <source>%1 — create a project first</source>
        <translation>%1——请先新建项目</translation>
    </message>
</context>
<context>
    <name>TourSteps</name>
    <message>
        <source>1 · Open a paper</source>
        <translation>1 · 打开论文</translation>
    </message>
    <message>
        <source>Click &lt;b&gt;Open…&lt;/b&gt; to load a single PDF, or &lt;b&gt;Open folder…&lt;/b&gt; to browse a whole library. You can also drag a .pdf into the window. Each paper opens in its own tab.</source>
        <translation>点击&lt;b&gt;打开…&lt;/b&gt;载入单个 PDF，或点击&lt;b&gt;打开文件夹…&lt;/b&gt;浏览整个文库。也可以把 .pdf 文件拖进窗口。每篇论文都在各自的标签页中打开。</translation>
    </message>
    <message>
        <source>2 · Toggle panels</source>
        <translation>2 · 显示或隐藏面板</translation>
    </message>
    <message>
        <source>Use the toolbar&apos;s &lt;b&gt;Folder / TOC / Chat&lt;/b&gt; buttons to show or hide each pane.</source>
        <translation>使用工具栏上的&lt;b&gt;文件夹 / 目录 / 对话&lt;/b&gt;按钮显示或隐藏各个面板。</translation>
    </message>
    <message>
        <source>3 · Move panels</source>
        <translation>3 · 移动面板</translation>
    </message>
    <message>
        <source>Each pane has a small &lt;b&gt;⋮⋮ grip&lt;/b&gt; in its top-left corner. Press and drag a grip horizontally to slide that pane to a new slot in the layout — a vertical marker shows where it will land. The arrangement is remembered between launches.</source>
        <translation>每个面板左上角都有一个小小的&lt;b&gt;⋮⋮ 拖动柄&lt;/b&gt;。按住拖动柄左右拖动，即可把该面板移到布局中的新位置——一条竖线会标出它将落下的位置。面板的排列在下次启动时仍会保留。</translation>
    </message>
    <message>
        <source>4 · Translate paragraphs</source>
        <translation>4 · 翻译段落</translation>
    </message>
    <message>
        <source>Click &lt;b&gt;Translate&lt;/b&gt; to translate every paragraph at once. Or right-click a single paragraph to translate, split, merge, delete, or quote it into the chat.</source>
        <translation>点击&lt;b&gt;翻译&lt;/b&gt;可一次翻译所有段落。也可以右键单击某个段落，对它进行翻译、拆分、合并、删除，或将其引用到对话中。</translation>
    </message>
    <message>
        <source>5 · Chat with the paper</source>
        <translation>5 · 与论文对话</translation>
    </message>
    <message>
        <source>Open the &lt;b&gt;Chat&lt;/b&gt; pane and ask questions. The model can read pages, search the text, and view rendered figures with vision. Each paper keeps its own list of &lt;b&gt;chat sessions&lt;/b&gt; in the tab strip on top — + to add, × to close, double-click to rename.</source>
        <translation>打开&lt;b&gt;对话&lt;/b&gt;面板提问。模型可以阅读页面、搜索全文，并借助视觉识别查看渲染出的图表。每篇论文在顶部标签栏中都有自己的&lt;b&gt;对话会话&lt;/b&gt;列表——点 + 新建，点 × 关闭，双击重命名。</translation>
    </message>
    <message>
        <source>6 · Sign in to sync</source>
        <translation>6 · 登录以同步</translation>
    </message>
    <message>
        <source>Click &lt;b&gt;Sign in&lt;/b&gt; to log in through your organisation&apos;s CAS page in the browser — the app never stores your password. Signed in, your library lives in the cloud: papers, metadata and AI interpretations sync across devices and stay readable offline.</source>
        <translation>点击&lt;b&gt;登录&lt;/b&gt;，在浏览器中通过所在机构的 CAS 页面登录——应用绝不会保存你的密码。登录后，你的文库保存在云端：论文、元数据和 AI 解读会在各设备间同步，离线时也能阅读。</translation>
    </message>
    <message>
        <source>7 · Share a project library</source>
        <translation>7 · 共享项目文库</translation>
    </message>
    <message>
        <source>The &lt;b&gt;Lib&lt;/b&gt; pane organises papers by research project. Invite teammates by email as &lt;b&gt;owner / editor / viewer&lt;/b&gt; — everyone shares the same library, full-text search included, and shared AI interpretations appear under &lt;b&gt;Shared&lt;/b&gt;.</source>
        <translation>&lt;b&gt;文库&lt;/b&gt;面板按研究项目整理论文。可以通过电子邮件邀请队友，身份为&lt;b&gt;所有者 / 编辑者 / 查看者&lt;/b&gt;——所有人共享同一个文库（包括全文搜索），共享的 AI 解读显示在&lt;b&gt;共享&lt;/b&gt;下。</translation>
    </message>
    <message>
        <source>8 · Configure your LLM</source>
        <translation>8 · 配置 LLM</translation>
    </message>
    <message>
        <source>Open &lt;b&gt;Settings…&lt;/b&gt; to add a model and API key (Anthropic Claude or any OpenAI-compatible endpoint). Its &lt;b&gt;Prompts&lt;/b&gt; page holds the system prompts, if you want to change what the model is told. Re-open this tour any time from the &lt;b&gt;?&lt;/b&gt; button.</source>
        <translation>打开&lt;b&gt;设置…&lt;/b&gt;添加模型和 API 密钥（Anthropic Claude 或任何兼容 OpenAI 的端点）。如果想修改对模型的指示，可在其&lt;b&gt;提示词&lt;/b&gt;页面编辑系统提示词。随时可以通过 &lt;b&gt;?&lt;/b&gt; 按钮重新打开本导览。</translation>
    </message>
</context>
<context>
    <name>TranslateChoiceDialog</name>
    <message>
        <source>Translate this paper</source>
        <translation>翻译这篇论文</translation>
    </message>
    <message>
        <source>%1 of these paragraphs are already translated and %2 are not.</source>
        <translation type="vanished">其中 %1 个段落已翻译，%2 个尚未翻译。</translation>
    </message>
    <message>
        <source>All %1 paragraphs are already translated.</source>
        <translation>全部 %1 个段落均已翻译。</translation>
    </message>
    <message>
        <source>Translate the remaining %1</source>
        <translation>翻译剩余的 %1 个</translation>
    </message>
    <message>
        <source>Start over — re-translate all %1</source>
        <translation>从头开始——重新翻译全部 %1 个</translation>
    </message>
    <message>
        <source>Starting over asks the model again for every paragraph, including the ones already done.</source>
        <translation>从头开始会让模型重新翻译每个段落，包括已经翻译好的段落。</translation>
    </message>
    <message numerus="yes">
        <source>%n of these paragraphs already translated, %1 not yet.</source>
        <translation>
            <numerusform>其中 %n 段已翻译，%1 段尚未翻译。</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TranslationCache</name>
    <message>
        <source>a collaborator</source>
        <translation>一位协作者</translation>
    </message>
    <message>
        <source>shared in this project</source>
        <translation>本项目中共享</translation>
    </message>
</context>
<context>
    <name>TranslationPage</name>
    <message>
        <source>Translation model</source>
        <translation>翻译模型</translation>
    </message>
    <message>
        <source>Provider</source>
        <translation>服务商</translation>
    </message>
    <message>
        <source>Model</source>
        <translation>模型</translation>
    </message>
    <message>
        <source>Fetching…</source>
        <translation>正在获取…</translation>
    </message>
    <message>
        <source>Fetch</source>
        <translation>获取</translation>
    </message>
    <message>
        <source>Base URL</source>
        <translation>Base URL</translation>
    </message>
    <message>
        <source>Same as the main base URL</source>
        <translation>与主 Base URL 相同</translation>
    </message>
    <message>
        <source>API key</source>
        <translation>API 密钥</translation>
    </message>
    <message>
        <source>Same as the main API key</source>
        <translation>与主 API 密钥相同</translation>
    </message>
    <message>
        <source>Translation runs on every paragraph of every paper, so a fast, cheap model usually serves it better than the one doing the reading. Leave a field blank to use the main setting.</source>
        <translation>翻译要处理每篇论文的每个段落，因此快速、便宜的模型通常比负责阅读的模型更合适。留空的字段将使用主设置。</translation>
    </message>
    <message>
        <source>Translation will run on: %1</source>
        <translation>翻译将使用：%1</translation>
    </message>
    <message>
        <source>How it translates</source>
        <translation>翻译方式</translation>
    </message>
    <message>
        <source>Translate into</source>
        <translation>目标语言</translation>
    </message>
    <message>
        <source>Paragraphs at once</source>
        <translation>同时翻译的段落数</translation>
    </message>
    <message>
        <source>Shared across every paper being translated. Raising it is limited by what your provider will accept.</source>
        <translation>由所有正在翻译的论文共用。能调到多高取决于服务商允许的并发量。</translation>
    </message>
</context>
<context>
    <name>TranslationService</name>
    <message>
        <source>LLM is not configured. Open Settings to add a model and API key.</source>
        <translation>尚未配置 LLM。请打开“设置”添加模型和 API 密钥。</translation>
    </message>
    <message>
        <source>No model is configured. Open Settings to add a model and API key.</source>
        <translation>尚未配置模型。请打开“设置”添加模型和 API 密钥。</translation>
    </message>
    <message>
        <source>The paper&apos;s paragraphs are no longer loaded.</source>
        <translation>该论文的段落已不在内存中。</translation>
    </message>
    <message>
        <source>Translate</source>
        <translation>翻译</translation>
    </message>
    <message>
        <source>Retranslate</source>
        <translation>重新翻译</translation>
    </message>
    <message>
        <source>Retry failed paragraphs</source>
        <translation>重试失败的段落</translation>
    </message>
    <message numerus="yes">
        <source>%n paragraph(s) could not be translated</source>
        <translation>
            <numerusform>%n 个段落无法翻译</numerusform>
        </translation>
    </message>
    <message>
        <source>Paragraph %1</source>
        <translation>第 %1 段</translation>
    </message>
    <message>
        <source>The model returned an empty translation.</source>
        <translation>模型返回了空译文。</translation>
    </message>
    <message>
        <source>Cancelled.</source>
        <translation>已取消。</translation>
    </message>
    <message>
        <source>Could not translate this paragraph.</source>
        <translation>无法翻译此段落。</translation>
    </message>
    <message>
        <source>The translation request failed.</source>
        <translation>翻译请求失败。</translation>
    </message>
    <message>
        <source>The saved translations of a paper could not be read, so they start afresh. A copy of the damaged file is kept next to it with a .corrupt suffix.</source>
        <translation>一篇论文已保存的翻译无法读取，因此将重新开始。损坏文件的副本以 .corrupt 后缀保存在其旁边。</translation>
    </message>
    <message>
        <source>The saved translations of a paper could not be opened just now and were left untouched. Open the paper again to see them.</source>
        <translation type="vanished">一篇论文已保存的翻译暂时无法打开，文件保持原样。请重新打开该论文以查看这些翻译。</translation>
    </message>
    <message>
        <source>The saved translations of a paper could not be read from %1 (%2). They are left as they are; translations made now are kept beside that file and join it once the file can be read again.</source>
        <translation>一篇论文已保存的翻译无法从 %1 读取（%2）。文件保持原样；现在完成的翻译保存在该文件旁边，等该文件能再次读取时并入其中。</translation>
    </message>
    <message>
        <source>The saved translations of this paper could not be read from %1 (%2). They are left as they are; translations made now are kept beside that file and join it once the file can be read again.</source>
        <translation>这篇论文已保存的翻译无法从 %1 读取（%2）。文件保持原样；现在完成的翻译保存在该文件旁边，等该文件能再次读取时并入其中。</translation>
    </message>
    <message>
        <source>Translations waiting beside a paper&apos;s saved ones could not be read, so that waiting work was set aside next to it with a .corrupt suffix. The paper&apos;s saved translations are kept.</source>
        <translation>一篇论文已保存翻译旁等待并入的翻译无法读取，因此只把这部分等待的内容以 .corrupt 后缀另存在旁边。论文已保存的翻译保持不变。</translation>
    </message>
    <message>
        <source>Translations could not be saved to %1 (%2). They are kept beside that file and join it once it can be written again.</source>
        <translation>翻译无法保存到 %1（%2）。它们保存在该文件旁边，等该文件能再次写入时并入其中。</translation>
    </message>
    <message>
        <source>Translations could not be saved to %1 (%2), nor beside it. They are kept only while the app runs.</source>
        <translation>翻译无法保存到 %1（%2），也无法保存在它旁边。它们只在应用运行期间保留。</translation>
    </message>
    <message>
        <source>Translations waiting to join this paper&apos;s saved ones could not be read from %1 (%2). That file is left as it is; translations made now are kept beside it and join the saved ones after it, once it can be read again.</source>
        <translation>等待并入这篇论文已保存翻译的翻译无法从 %1 读取（%2）。该文件保持原样；现在完成的翻译保存在它旁边，等它能再次读取时，排在它之后并入已保存的翻译。</translation>
    </message>
</context>
<context>
    <name>UndoAction</name>
    <message>
        <source>Undo</source>
        <translation>撤销</translation>
    </message>
</context>
<context>
    <name>UnsavedWork</name>
    <message>
        <source>paper %1</source>
        <translation>论文 %1</translation>
    </message>
    <message>
        <source>Translations of %1</source>
        <translation>%1 的翻译</translation>
    </message>
    <message>
        <source>The outline of %1</source>
        <translation>%1 的目录</translation>
    </message>
    <message>
        <source>The chat about %1</source>
        <translation>关于 %1 的聊天</translation>
    </message>
    <message>
        <source>The paragraphs of %1</source>
        <translation>%1 的段落</translation>
    </message>
    <message>
        <source>Page reads of %1</source>
        <translation>%1 的页面读取结果</translation>
    </message>
</context>
<context>
    <name>UpdateBanner</name>
    <message>
        <source>Update available: v%1</source>
        <translation>有可用更新：v%1</translation>
    </message>
    <message>
        <source>Restarting…</source>
        <translation>正在重启…</translation>
    </message>
    <message>
        <source>Downloading… %1%</source>
        <translation>正在下载… %1%</translation>
    </message>
    <message>
        <source>Update now</source>
        <translation>立即更新</translation>
    </message>
    <message>
        <source>Downloads and installs automatically, then restarts the app.</source>
        <translation>自动下载并安装，然后重启应用。</translation>
    </message>
    <message>
        <source>No download for this platform yet — check the website.</source>
        <translation>此平台暂无下载——请访问网站查看。</translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation>忽略</translation>
    </message>
</context>
<context>
    <name>UpdateChecker</name>
    <message>
        <source>The installer could not be started.</source>
        <translation>无法启动安装程序。</translation>
    </message>
    <message>
        <source>Installing updates from within the application is not available on this platform. Download the new version from the release page instead.</source>
        <translation>此平台不支持在应用内安装更新。请从发布页面下载新版本。</translation>
    </message>
    <message>
        <source>No manifest URL configured.</source>
        <translation>未配置更新清单地址。</translation>
    </message>
    <message>
        <source>The update manifest must be fetched over HTTPS: %1</source>
        <translation>更新清单必须通过 HTTPS 获取：%1</translation>
    </message>
    <message>
        <source>Manifest is not valid JSON: %1.</source>
        <translation>更新清单不是有效的 JSON：%1。</translation>
    </message>
    <message>
        <source>Manifest is not a JSON object.</source>
        <translation>更新清单不是 JSON 对象。</translation>
    </message>
    <message>
        <source>Manifest is missing latestVersion.</source>
        <translation>更新清单缺少 latestVersion。</translation>
    </message>
    <message>
        <source>The update manifest names an invalid version: %1</source>
        <translation>更新清单中的版本号无效：%1</translation>
    </message>
    <message>
        <source>The update must be downloaded over HTTPS: %1</source>
        <translation>更新必须通过 HTTPS 下载：%1</translation>
    </message>
    <message>
        <source>Cannot write the update to %1</source>
        <translation>无法将更新写入 %1</translation>
    </message>
    <message>
        <source>the file does not match the checksum in the update manifest</source>
        <translation>文件与更新清单中的校验和不符</translation>
    </message>
    <message>
        <source>Update download failed: %1.</source>
        <translation>更新下载失败：%1。</translation>
    </message>
    <message>
        <source>The update manifest gives no valid SHA-256 checksum for the installer, so it was not downloaded. Download the update by hand from the project&apos;s website.</source>
        <translation>更新清单未提供安装程序的有效 SHA-256 校验和，因此未下载。请从项目网站手动下载更新。</translation>
    </message>
    <message>
        <source>The update server did not answer within %1 seconds.</source>
        <translation>更新服务器在 %1 秒内没有响应。</translation>
    </message>
    <message>
        <source>the installer could not be written to %1: the disk is full</source>
        <translation>安装程序无法写入 %1：磁盘已满</translation>
    </message>
    <message>
        <source>the installer could not be written to %1: %2</source>
        <translation>安装程序无法写入 %1：%2</translation>
    </message>
    <message>
        <source>the server sent more than the %1 bytes the update manifest gives for the installer, so the download was stopped</source>
        <translation>服务器发送的数据超过了更新清单为安装程序给出的 %1 字节，因此下载已停止</translation>
    </message>
    <message>
        <source>the server sent more than %1 MB, more than an installer can be, so the download was stopped</source>
        <translation>服务器发送的数据超过了 %1 MB，超出了安装程序可能的大小，因此下载已停止</translation>
    </message>
</context>
<context>
    <name>UpdatesPage</name>
    <message>
        <source>Updates</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Auto-check for updates</source>
        <translation>自动检查更新</translation>
    </message>
    <message>
        <source>Check on launch</source>
        <translation>启动时检查</translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation>正在检查…</translation>
    </message>
    <message>
        <source>Check now</source>
        <translation>立即检查</translation>
    </message>
    <message>
        <source>Manifest URL</source>
        <translation>更新清单地址</translation>
    </message>
    <message>
        <source>Update check failed: %1</source>
        <translation>检查更新失败：%1</translation>
    </message>
    <message>
        <source>v%1 is available.</source>
        <translation>新版本 v%1 已发布。</translation>
    </message>
    <message>
        <source>You&apos;re on the latest version (v%1).</source>
        <translation>当前已是最新版本（v%1）。</translation>
    </message>
    <message>
        <source>Restarting…</source>
        <translation>正在重启…</translation>
    </message>
    <message>
        <source>Downloading… %1%</source>
        <translation>正在下载… %1%</translation>
    </message>
    <message>
        <source>Update to v%1</source>
        <translation>更新到 v%1</translation>
    </message>
    <message>
        <source>Privacy</source>
        <translation>隐私</translation>
    </message>
    <message>
        <source>Crash reports</source>
        <translation>崩溃报告</translation>
    </message>
    <message>
        <source>Send anonymous crash reports (off by default)</source>
        <translation>发送匿名崩溃报告（默认关闭）</translation>
    </message>
    <message>
        <source>Source code: %1</source>
        <translation>源代码：%1</translation>
    </message>
</context>
<context>
    <name>UserPrefsSync</name>
    <message>
        <source>Could not read the account settings (HTTP %1).</source>
        <translation>无法读取账户设置（HTTP %1）。</translation>
    </message>
    <message>
        <source>Could not save the account settings (HTTP %1).</source>
        <translation>无法保存账户设置（HTTP %1）。</translation>
    </message>
    <message>
        <source>The account settings changed on another machine while saving; kept the local ones for now.</source>
        <translation>保存时账户设置已在另一台电脑上更改；暂时保留本机的设置。</translation>
    </message>
</context>
<context>
    <name>VisionDialog</name>
    <message>
        <source>Rendering page…</source>
        <translation>正在渲染页面…</translation>
    </message>
    <message>
        <source>Reading with vision…</source>
        <translation>正在用视觉模型读取…</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation>失败：%1</translation>
    </message>
    <message>
        <source>Done.</source>
        <translation>完成。</translation>
    </message>
    <message>
        <source>Page %1 — Vision read</source>
        <translation>第 %1 页 — 视觉读取</translation>
    </message>
    <message>
        <source>Vision read</source>
        <translation>视觉读取</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Re-run</source>
        <translation>重新运行</translation>
    </message>
    <message>
        <source>Click &apos;Read page (vision)&apos; to send the current page image to the LLM.</source>
        <translation type="vanished">点击“读取页面（视觉）”，将当前页面图像发送给 LLM。</translation>
    </message>
    <message>
        <source>Open a PDF first.</source>
        <translation>请先打开一个 PDF。</translation>
    </message>
    <message>
        <source>No model is configured. Add an API key in Settings to read pages with vision.</source>
        <translation>未配置模型。请在设置中添加 API 密钥，才能用视觉模型读取页面。</translation>
    </message>
    <message>
        <source>Click “Re-run” to send the page image to the model.</source>
        <translation>点击“重新运行”，将页面图像发送给模型。</translation>
    </message>
</context>
<context>
    <name>VisionService</name>
    <message>
        <source>Page reading is not available in this version yet.</source>
        <translation type="vanished">此版本尚不支持页面识读。</translation>
    </message>
    <message>
        <source>LLM is not configured. Open Settings to add a model and API key.</source>
        <translation>尚未配置 LLM。请打开“设置”添加模型和 API 密钥。</translation>
    </message>
    <message>
        <source>Page %1 is out of range.</source>
        <translation>第 %1 页超出范围。</translation>
    </message>
    <message>
        <source>Read page %1</source>
        <translation>读取第 %1 页</translation>
    </message>
    <message>
        <source>No paper open.</source>
        <translation>没有打开的论文。</translation>
    </message>
    <message>
        <source>Rendering the page</source>
        <translation>正在渲染页面</translation>
    </message>
    <message>
        <source>Failed to render page %1.</source>
        <translation>无法渲染第 %1 页。</translation>
    </message>
    <message>
        <source>Failed to encode page image.</source>
        <translation>无法编码页面图像。</translation>
    </message>
    <message>
        <source>No model is configured.</source>
        <translation>尚未配置模型。</translation>
    </message>
    <message>
        <source>Reading the page</source>
        <translation>正在读取页面</translation>
    </message>
    <message>
        <source>This read could not be saved (%1); it is shown here until you read another page or close the paper, and saved along with the next page read that can be saved.</source>
        <translation>此次读取无法保存（%1）；它会一直显示在这里，直到你读取另一页或关闭这篇论文，并会随下一次能够保存的页面读取一起保存。</translation>
    </message>
</context>
<context>
    <name>WelcomeWizard</name>
    <message>
        <source>Step %1 of %2</source>
        <translation>第 %1 步，共 %2 步</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>跳过</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>上一步</translation>
    </message>
    <message>
        <source>Got it!</source>
        <translation>知道了！</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>下一步</translation>
    </message>
</context>
<context>
    <name>WriteObstacle</name>
    <message>
        <source>It belongs to the user %1 (perhaps since a run with sudo), and only that user may change it: give it back to your user with sudo chown %2 %3.</source>
        <translation>它属于用户 %1（可能是因为曾用 sudo 运行过），只有该用户可以修改它：请用 sudo chown %2 %3 把它交还给你的用户。</translation>
    </message>
    <message>
        <source>It is read-only: make it writable with chmod u+w %1.</source>
        <translation>它是只读的：请用 chmod u+w %1 使其可写。</translation>
    </message>
    <message>
        <source>Its folder %1 belongs to the user %2 (perhaps since a run with sudo) and takes no new file from you: give it back to your user with sudo chown -R %3 %4.</source>
        <translation>它所在的文件夹 %1 属于用户 %2（可能是因为曾用 sudo 运行过），你无法在其中创建新文件：请用 sudo chown -R %3 %4 把它交还给你的用户。</translation>
    </message>
    <message>
        <source>Its folder %1 is read-only and takes no new file: make it writable with chmod u+w %2.</source>
        <translation>它所在的文件夹 %1 是只读的，无法在其中创建新文件：请用 chmod u+w %2 使其可写。</translation>
    </message>
    <message>
        <source>It is a link to %1, which belongs to the user %2 and which your user may not change: change it where it is made (your dotfiles or system configuration), or replace the link with a writable copy: cp --remove-destination %3 %4; chmod u+w %4.</source>
        <translation>它是指向 %1 的链接，该文件属于用户 %2，你的用户无法修改它：请在生成它的地方修改（你的 dotfiles 或系统配置），或者用 cp --remove-destination %3 %4; chmod u+w %4 把链接换成一份可写的副本。</translation>
    </message>
    <message>
        <source>It is a link to %1, which is read-only: make it writable with chmod u+w %2, or replace the link with a writable copy: cp --remove-destination %2 %3; chmod u+w %3.</source>
        <translation>它是指向 %1 的链接，该文件是只读的：请用 chmod u+w %2 使其可写，或者用 cp --remove-destination %2 %3; chmod u+w %3 把链接换成一份可写的副本。</translation>
    </message>
    <message>
        <source>It is a link to %1, whose folder %2 belongs to the user %3 and takes no new file from you: change it where it is made (your dotfiles or system configuration), or replace the link with a writable copy: cp --remove-destination %4 %5; chmod u+w %5.</source>
        <translation>它是指向 %1 的链接，该文件所在的文件夹 %2 属于用户 %3，你无法在其中创建新文件：请在生成它的地方修改（你的 dotfiles 或系统配置），或者用 cp --remove-destination %4 %5; chmod u+w %5 把链接换成一份可写的副本。</translation>
    </message>
    <message>
        <source>It is a link to %1, whose folder %2 is read-only and takes no new file: make that folder writable with chmod u+w %3, or replace the link with a writable copy: cp --remove-destination %4 %5; chmod u+w %5.</source>
        <translation>它是指向 %1 的链接，该文件所在的文件夹 %2 是只读的，无法在其中创建新文件：请用 chmod u+w %3 使该文件夹可写，或者用 cp --remove-destination %4 %5; chmod u+w %5 把链接换成一份可写的副本。</translation>
    </message>
    <message>
        <source>It belongs to the user %1 (perhaps since a run with sudo), and your user may not read it: give it back to your user with sudo chown %2 %3.</source>
        <translation>它属于用户 %1（可能是因为曾用 sudo 运行过），你的用户无法读取它：请用 sudo chown %2 %3 把它交还给你的用户。</translation>
    </message>
    <message>
        <source>Your user may not read it: make it readable with chmod u+rw %1.</source>
        <translation>你的用户无法读取它：请用 chmod u+rw %1 使其可读。</translation>
    </message>
    <message>
        <source>The folder %1 belongs to the user %2 (perhaps since a run with sudo), and your user may not enter it: give it back to your user with sudo chown -R %3 %4.</source>
        <translation>文件夹 %1 属于用户 %2（可能是因为曾用 sudo 运行过），你的用户无法进入它：请用 sudo chown -R %3 %4 把它交还给你的用户。</translation>
    </message>
    <message>
        <source>Your user may not enter the folder %1: open it to your user with chmod u+rwx %2.</source>
        <translation>你的用户无法进入文件夹 %1：请用 chmod u+rwx %2 让你的用户可以进入。</translation>
    </message>
    <message>
        <source>%1 is a link to %2, which cannot be found (is it on a drive that is not mounted yet?): mount that drive, or mend the link.</source>
        <translation>%1 是指向 %2 的链接，但找不到目标（它是否位于尚未挂载的磁盘上？）：请挂载该磁盘，或修正这个链接。</translation>
    </message>
</context>
<context>
    <name>HttpErrorText</name>
    <message>
        <source>the server could not be reached</source>
        <translation>无法连接到服务器</translation>
    </message>
    <message>
        <source>HTTP %1</source>
        <translation>HTTP %1</translation>
    </message>
</context>
</TS>
